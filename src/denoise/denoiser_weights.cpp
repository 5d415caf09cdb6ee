/*
 * Points the denoiser's layer descriptors into a flat float image and checks that image first.
 * layout walks the tensors in file order with a cursor that hands out consecutive pointers. Given
 * null data it only counts floats, which yields the expected size; given real data it fills the
 * descriptors. bind_denoiser_weights checks the header fields and the exact byte size before
 * calling layout. The built-in image goes through the same check once, on first use.
 */
#include "denoise/denoiser_weights.h"

#include <cstring>
#include <stdexcept>

extern "C" {
extern const unsigned char velmora_denoiser_weights_image[];
extern const unsigned char velmora_denoiser_weights_image_end[];
}

namespace velmora {

namespace {

constexpr char magic[4] = {'V', 'D', 'N', 'W'};

class tensor_cursor {
public:
    explicit tensor_cursor(const float* data) : next_(data) {}
    // Returns the current position and then advances by count. On the counting pass p stays null
    // and only taken_ grows.
    const float* take(std::size_t count) {
        const float* p = next_;
        if (next_ != nullptr) next_ += count;  // the counting pass has no data: no offset on null
        taken_ += count;
        return p;
    }
    std::size_t taken() const { return taken_; }

private:
    const float* next_;
    std::size_t taken_ = 0;
};

dense_layer_weights take_dense(tensor_cursor& cursor, int inputs, int outputs) {
    dense_layer_weights layer;
    layer.inputs = inputs;
    layer.outputs = outputs;
    // Widened to size_t before multiplying, so the product is formed in size_t.
    layer.weights = cursor.take(static_cast<std::size_t>(inputs) * outputs);
    layer.bias = cursor.take(outputs);
    return layer;
}

gru_layer_weights take_gru(tensor_cursor& cursor, int inputs, int units) {
    gru_layer_weights layer;
    layer.inputs = inputs;
    layer.units = units;
    layer.input_weights = cursor.take(static_cast<std::size_t>(3) * units * inputs);
    layer.recurrent_weights = cursor.take(static_cast<std::size_t>(3) * units * units);
    layer.input_bias = cursor.take(3 * units);
    layer.recurrent_bias = cursor.take(3 * units);
    return layer;
}

// The call order must match the file: each take consumes the next tensor, so reordering the calls
// shifts every later pointer. The layers here total 1032 + 3600 + 25 + 20160 + 61056 + 2134 =
// 88007 floats.
std::size_t layout(const float* data, denoiser_weights& w) {
    tensor_cursor cursor(data);
    w.input_dense = take_dense(cursor, denoise_feature_count, denoise_input_dense_size);
    w.vad_gru = take_gru(cursor, denoise_input_dense_size, denoise_vad_gru_size);
    w.vad_output = take_dense(cursor, denoise_vad_gru_size, 1);
    w.noise_gru = take_gru(cursor, denoise_noise_gru_inputs, denoise_noise_gru_size);
    w.denoise_gru = take_gru(cursor, denoise_denoise_gru_inputs, denoise_denoise_gru_size);
    // One output per band gain.
    w.denoise_output = take_dense(cursor, denoise_denoise_gru_size, 22);
    return cursor.taken();
}

}  // namespace

std::size_t denoiser_weight_count() {
    denoiser_weights scratch;
    return layout(nullptr, scratch);
}

bool bind_denoiser_weights(const void* image, std::size_t bytes, denoiser_weights& out) {
    // The header must be present before its fields are read.
    if (image == nullptr || bytes < denoiser_weights_header_bytes) return false;
    const auto* base = static_cast<const unsigned char*>(image);
    std::uint32_t version = 0;
    std::uint32_t count = 0;
    // The version is at byte 4 and the count at byte 8. memcpy reads them without alignment
    // demands and in host byte order.
    std::memcpy(&version, base + 4, 4);
    std::memcpy(&count, base + 8, 4);
    const std::size_t expected = denoiser_weight_count();
    if (std::memcmp(base, magic, 4) != 0 || version != denoiser_weights_version ||
        count != expected || bytes != denoiser_weights_header_bytes + expected * sizeof(float)) {
        return false;
    }
    layout(reinterpret_cast<const float*>(base + denoiser_weights_header_bytes), out);
    return true;
}

// A function-local static: concurrent first calls wait for one initialisation. If it throws, the
// next call tries again.
const denoiser_weights& builtin_denoiser_weights() {
    // Bound once; the embedded image is checked like any other file so a broken build fails loudly
    // on first use rather than running on garbage.
    static const denoiser_weights weights = [] {
        denoiser_weights w;
        const auto bytes = static_cast<std::size_t>(velmora_denoiser_weights_image_end -
                                                    velmora_denoiser_weights_image);
        if (!bind_denoiser_weights(velmora_denoiser_weights_image, bytes, w)) {
            throw std::logic_error("embedded denoiser weights do not match the network layout");
        }
        return w;
    }();
    return weights;
}

}  // namespace velmora
