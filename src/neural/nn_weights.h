#pragma once
// The speech-enhancement model's parameters: one read-only block of float32 values, the tensors of
// the model's 48 layers back to back in construction order (no header, no gaps), embedded from
// data/nn_weights.bin by nn_weights.S and shared by every model without locking. Within a layer
// the tensors follow its constructor's argument order: convolution weights
// [out][in per group][rows][columns], grouped linear weights [groups][inputs][outputs], GRU
// W_ir, W_iz, W_in, W_hr, W_hz, W_hn [256][256] then the six biases [256], batch norm gamma, beta,
// running mean, running variance; transposed convolutions one 3-tap kernel per channel.

#include <cstdint>

namespace velmora {

namespace nn_layout {

// Offsets in floats from the start of the block, and the size of each layer's tensors.
constexpr int32_t e0_conv = 0;          // [64][1][3][3]
constexpr int32_t e0_bn = 576;          // 4 x 64
constexpr int32_t e1_depthwise = 832;   // [64][1][1][3]
constexpr int32_t e1_pointwise = 1024;  // [64][64][1][1]
constexpr int32_t e1_bn = 5120;
constexpr int32_t e2_depthwise = 5376;
constexpr int32_t e2_pointwise = 5568;
constexpr int32_t e2_bn = 9664;
constexpr int32_t e3_depthwise = 9920;
constexpr int32_t e3_pointwise = 10112;
constexpr int32_t e3_bn = 14208;
constexpr int32_t c0_conv = 14464;  // [64][1][3][3], 2 groups
constexpr int32_t c0_pointwise = 15040;
constexpr int32_t c0_bn = 19136;
constexpr int32_t c1_depthwise = 19392;
constexpr int32_t c1_pointwise = 19584;
constexpr int32_t c1_bn = 23680;
constexpr int32_t l1 = 23936;   // [8][384][64]
constexpr int32_t l2 = 220544;  // [8][128][32]
constexpr int32_t g1 = 253312;  // 6 x [256][256] + 6 x [256]
constexpr int32_t l3 = 648064;  // [8][32][32]
constexpr int32_t g2 = 656256;
constexpr int32_t l4 = 1051008;       // [8][32][64]
constexpr int32_t s3_conv = 1067392;  // [64][1][1][1]
constexpr int32_t s3_bn = 1067456;
constexpr int32_t d3_depthwise = 1067712;
constexpr int32_t d3_pointwise = 1067904;
constexpr int32_t d3_bn = 1072000;
constexpr int32_t s2_conv = 1072256;
constexpr int32_t s2_bn = 1072320;
constexpr int32_t d2_transpose = 1072576;  // [64][3]
constexpr int32_t d2_pointwise = 1072768;
constexpr int32_t d2_bn = 1076864;
constexpr int32_t s1_conv = 1077120;
constexpr int32_t s1_bn = 1077184;
constexpr int32_t d1_transpose = 1077440;
constexpr int32_t d1_pointwise = 1077632;
constexpr int32_t d1_bn = 1081728;
constexpr int32_t s0_conv = 1081984;
constexpr int32_t s0_bn = 1082048;
constexpr int32_t d0_conv = 1082304;      // [1][64][1][3]
constexpr int32_t d0_bn = 1082496;        // 4 x 1
constexpr int32_t q_conv = 1082500;       // [10][32][5][1], 2 groups
constexpr int32_t q_pointwise = 1084100;  // [10][10][1][1]
constexpr int32_t q_bn = 1084200;         // 4 x 10
constexpr int32_t l5 = 1084240;           // [8][32][32]
constexpr int32_t g3 = 1092432;
constexpr int32_t l6 = 1487184;  // [8][32][120]
constexpr int32_t total = 1517904;

constexpr int32_t conv_pointwise = 64 * 64;
constexpr int32_t conv_depthwise = 64 * 3;
constexpr int32_t batch_norm_64 = 4 * 64;
constexpr int32_t gru = 6 * 256 * 256 + 6 * 256;

// Each offset is the previous one plus the previous layer's tensors.
static_assert(e0_bn == e0_conv + 64 * 9 && e1_depthwise == e0_bn + batch_norm_64);
static_assert(e1_pointwise == e1_depthwise + conv_depthwise &&
              e1_bn == e1_pointwise + conv_pointwise);
static_assert(e2_depthwise == e1_bn + batch_norm_64 &&
              e2_pointwise == e2_depthwise + conv_depthwise);
static_assert(e2_bn == e2_pointwise + conv_pointwise && e3_depthwise == e2_bn + batch_norm_64);
static_assert(e3_pointwise == e3_depthwise + conv_depthwise &&
              e3_bn == e3_pointwise + conv_pointwise);
static_assert(c0_conv == e3_bn + batch_norm_64 && c0_pointwise == c0_conv + 64 * 9);
static_assert(c0_bn == c0_pointwise + conv_pointwise && c1_depthwise == c0_bn + batch_norm_64);
static_assert(c1_pointwise == c1_depthwise + conv_depthwise &&
              c1_bn == c1_pointwise + conv_pointwise);
static_assert(l1 == c1_bn + batch_norm_64 && l2 == l1 + 3072 * 64 && g1 == l2 + 1024 * 32);
static_assert(l3 == g1 + gru && g2 == l3 + 256 * 32 && l4 == g2 + gru && s3_conv == l4 + 256 * 64);
static_assert(s3_bn == s3_conv + 64 && d3_depthwise == s3_bn + batch_norm_64);
static_assert(d3_pointwise == d3_depthwise + conv_depthwise &&
              d3_bn == d3_pointwise + conv_pointwise);
static_assert(s2_conv == d3_bn + batch_norm_64 && s2_bn == s2_conv + 64);
static_assert(d2_transpose == s2_bn + batch_norm_64 && d2_pointwise == d2_transpose + 64 * 3);
static_assert(d2_bn == d2_pointwise + conv_pointwise && s1_conv == d2_bn + batch_norm_64);
static_assert(s1_bn == s1_conv + 64 && d1_transpose == s1_bn + batch_norm_64);
static_assert(d1_pointwise == d1_transpose + 64 * 3 && d1_bn == d1_pointwise + conv_pointwise);
static_assert(s0_conv == d1_bn + batch_norm_64 && s0_bn == s0_conv + 64);
static_assert(d0_conv == s0_bn + batch_norm_64 && d0_bn == d0_conv + 64 * 3 && q_conv == d0_bn + 4);
static_assert(q_pointwise == q_conv + 10 * 32 * 5 && q_bn == q_pointwise + 100 && l5 == q_bn + 40);
static_assert(g3 == l5 + 256 * 32 && l6 == g3 + gru && total == l6 + 256 * 120);

}  // namespace nn_layout

// The compiled-in block (nn_layout::total floats, 64-byte aligned, read-only).
extern const float nn_weights[nn_layout::total] __asm__("velmora_nn_weights");

}  // namespace velmora
