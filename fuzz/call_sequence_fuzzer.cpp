// Arbitrary bytes as a sequence of C-interface calls on long-lived library handles: rooms made and
// destroyed, participants joining and leaving with any configuration, controls set to any value,
// seats, positions and layout switches, and audio pushed and pulled in every sample format with
// any sample values (NaN, infinities and huge values included). Nothing may crash, leak, hang or
// trip a sanitizer; every returned code must be one the header documents, float output must be
// finite and a silent block silent, and the counts, configurations and controls the library
// reports must match the calls that succeeded.
//
// One handle per output format, each created once (creation is expensive); the first byte picks
// it. Every room an input creates is destroyed after it, so inputs are independent. The calls,
// joins and audio blocks of one input are capped so that an input runs in milliseconds.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

#include "discarding_log_sink.h"
#include "velmora.h"

namespace {

// Per-input caps. Joins are counted whether or not they succeed. Audio blocks count pushes and
// pulls together. Neural blocks count pushes that would take the neural denoiser, within the audio
// cap.
constexpr int max_calls = 128;
constexpr int max_joins = 4;
constexpr int max_audio_blocks = 24;
constexpr int max_neural_blocks = 3;
// Used as edge values in control_value, in the coordinates and in to_sample's neighbours.
constexpr int32_t int32_min = std::numeric_limits<int32_t>::min();
constexpr int32_t int32_max = std::numeric_limits<int32_t>::max();

// Interleaved stereo in 10 ms blocks; planar stereo in 20 ms blocks at 32 kHz (resampled output);
// mono 1024-frame blocks at a higher spatial quality.
constexpr std::array<library_configuration, 3> output_formats = {{
    {48000, 480, 2, true, 1},
    {32000, 640, 2, false, 1},
    {48000, 1024, 1, true, 2},
}};

// Closed layouts with and without stacking (one with coincident seats and extreme coordinates),
// an open layout, and one whose default states turn on noise suppression and 3D mixing for
// loudspeakers.
constexpr const char* layouts_document = R"({
  "default": "table",
  "room_list": {
    "table": {"id": 2, "desc": "Four seats", "centerPoint": {"x": 0, "y": 0, "z": 0},
      "allowParticipantStacking": true, "openRoom": false,
      "seats": [{"x": 0, "y": 0, "z": -10}, {"x": -10, "y": 0, "z": 0},
                {"x": 10, "y": 0, "z": 0}, {"x": 0, "y": 0, "z": 10}]},
    "row": {"id": 3, "desc": "Two seats, rows pushed back", "centerPoint": {"x": 0, "y": 5, "z": 0},
      "allowParticipantStacking": false, "stackDelta": -2147483647, "openRoom": false,
      "seats": [{"x": 0, "y": 0, "z": 0}, {"x": 0, "y": 0, "z": 0},
                {"x": 2147483647, "y": -2147483648, "z": 2147483647}]},
    "hall": {"id": 4, "desc": "Open", "centerPoint": {"x": 0, "y": 0, "z": 0},
      "allowParticipantStacking": true, "openRoom": true, "seats": []},
    "stage": {"id": 5, "desc": "Loudspeakers", "centerPoint": {"x": 1, "y": 1, "z": 1},
      "allowParticipantStacking": true, "openRoom": false,
      "defaultStates": {"VLM_CONTROL_MIXING_3D_ENABLE": 1, "VLM_CONTROL_DEVICE": 2,
                        "VLM_CONTROL_HALF_SPAN_ANGLE": 89, "VLM_CONTROL_MASTER_GAIN": 50,
                        "VLM_CONTROL_ANC_ENABLE": 1},
      "seats": [{"x": 0, "y": 0, "z": 300}, {"x": 0, "y": 300, "z": 0}]}
  }
})";
// The first four are the ids in layouts_document; 1, 0, -1 and 6 match none of its rooms.
constexpr std::array<int32_t, 8> layout_ids = {2, 3, 4, 5, 1, 0, -1, 6};

// Inclusive bounds of a control's legal values, used both to pick edge values and to check what is
// read back.
struct control_range {
    int32_t lowest;
    int32_t highest;
};
// Indexed by control - 1, as the header states them.
constexpr std::array<control_range, 16> control_ranges = {{
    {0, 1},
    {0, 1},
    {0, 1},
    {0, 1},
    {0, 100},
    {0, 1},
    {0, 1},
    {0, 1},
    {0, 40},
    {0, int32_max},
    {0, 1},
    {1, 2},
    {0, 89},
    {0, 100},
    {0, 100},
    {0, 100},
}};

// Every format receives the two long long arguments, and printf ignores unused ones. Aborting
// makes the fuzzer record the input as a crash.
[[noreturn]] void fail(const char* format, long long a = 0, long long b = 0) {
    std::fprintf(stderr, "invariant broken: ");
    std::fprintf(stderr, format, a, b);
    std::fprintf(stderr, "\n");
    std::abort();
}

// Counts as documented the contiguous range from VLM_ERROR_NONE up to VLM_ERROR_INVALID_HEADING,
// plus the two codes that lie outside it.
bool is_documented_code(int code) {
    return (code >= VLM_ERROR_NONE && code <= VLM_ERROR_INVALID_HEADING) ||
           code == VLM_ERROR_NO_INPUT_AUDIO || code == VLM_ERROR_PARTICIPANT_TYPE;
}

// Returns the code unchanged, so calls can be wrapped in place.
int checked(int code) {
    if (!is_documented_code(code)) fail("undocumented code %lld", code);
    return code;
}

// The input, read front to back; zeros once it is used up.
class byte_reader {
public:
    byte_reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return position_ >= size_; }
    // Past the end it returns 0 without advancing, so a step that runs out of input still
    // finishes, on zeros.
    uint8_t byte() { return empty() ? 0 : data_[position_++]; }
    // Big-endian: bytes 0x80 0x00 0x00 0x00 give int32_min, and an exhausted reader gives 0.
    int32_t int32() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | byte();
        return static_cast<int32_t>(value);
    }
    // One of `choices` for most bytes, any 32-bit value for the rest.
    template <size_t N>
    int32_t pick(const std::array<int32_t, N>& choices) {
        const uint8_t b = byte();
        // Bytes 0–223 index choices modulo N; bytes 224–255 (one in eight) spend four more bytes
        // on a raw value. Repeated entries weigh more: with room_ids, byte 3 also gives room 1.
        return b < 224 ? choices[b % N] : int32();
    }
    std::string text() {
        // At most 23 characters, fewer when the input runs out. Zero bytes are kept, so the C
        // string may be shorter than the std::string.
        const size_t length = byte() % 24;
        std::string result;
        for (size_t i = 0; i < length && !empty(); ++i) result.push_back(static_cast<char>(byte()));
        return result;  // stops at the first zero byte when read as C text
    }
    size_t take(void* destination, size_t bytes) {
        // Copies only what remains, so the caller must have zeroed the destination first, as
        // fill_block does.
        const size_t n = std::min(bytes, size_ - std::min(position_, size_));
        if (n > 0) std::memcpy(destination, data_ + position_, n);
        position_ += n;
        return n;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

constexpr std::array<int32_t, 4> room_ids = {1, 2, 3, 1};
constexpr std::array<int32_t, 6> participant_ids = {1, 2, 3, 4, 5, 1};
// Mixes usual rates with illegal or odd ones (0, negative, 47999, 50) to exercise the library's
// checks.
constexpr std::array<int32_t, 16> sampling_rates = {48000, 16000, 8000,  32000, 24000, 44100,
                                                    22050, 12000, 11025, 96000, 0,     -48000,
                                                    47999, 100,   50,    48000};
constexpr std::array<int32_t, 8> channel_counts = {1, 2, 1, 2, 0, 3, -1, 2};
constexpr std::array<int32_t, 8> participant_types = {1, 1, 2, 3, 0, 4, -1, 1};

// Controls outside 1..16 get any 32-bit value; known ones get their edges and just beyond them.
// For control 5 (0..100) the choices are 0, 100, 50, -1, 101, int32_min, int32_max and 0 again.
int32_t control_value(byte_reader& in, int32_t control) {
    if (control < 1 || control > 16) return in.int32();
    const control_range range = control_ranges[control - 1];
    const std::array<int32_t, 8> values = {range.lowest,
                                           range.highest,
                                           range.lowest + (range.highest - range.lowest) / 2,
                                           range.lowest - 1,
                                           range.highest + (range.highest < int32_max ? 1 : 0),
                                           int32_min,
                                           int32_max,
                                           range.lowest};
    return in.pick(values);
}

// The value of a sample block: one scale and pattern for the block, then special values dropped in.
double sample_value(uint8_t pattern, double scale, int32_t i) {
    // The pattern's low two bits choose the shape, and fill_block uses its higher bits for the
    // scale.
    switch (pattern % 4) {
        case 0: return 0.0;
        case 1: return scale * std::sin(0.0625 * i);
        // A hash of i, reduced to 0..2000, gives noise from -1.0 to 1.0 in steps of 0.001.
        case 2: return scale * ((i * 2654435761u >> 7) % 2001 / 1000.0 - 1.0);
        default: return (i & 1) ? scale : -scale;
    }
}

// The scales run from below float's normal range up to far beyond it. 1e300 becomes infinity as a
// float and is clamped as int16.
constexpr std::array<double, 8> scales = {0.5, 1.0, 1.0e-40, 2.0, 1.0e4, 1.0e30, 1.0e300, 32768.0};
constexpr std::array<double, 6> specials = {
    std::numeric_limits<double>::quiet_NaN(),   std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),   std::numeric_limits<double>::max(),
    -std::numeric_limits<double>::denorm_min(), 1.0e39};

template <typename Sample>
Sample to_sample(double value) {
    if constexpr (std::is_same_v<Sample, int16_t>) {
        if (std::isnan(value)) return 0;
        const double scaled = value * 32767.0;
        return static_cast<int16_t>(std::fmax(-32768.0, std::fmin(32767.0, scaled)));
    } else if constexpr (std::is_same_v<Sample, float>) {
        // Out-of-range doubles give the infinity of their sign.
        if (std::fabs(value) > std::numeric_limits<float>::max()) {
            return std::signbit(value) ? -std::numeric_limits<float>::infinity()
                                       : std::numeric_limits<float>::infinity();
        }
        return static_cast<float>(value);
    } else {
        return value;
    }
}

template <typename Sample>
void fill_block(byte_reader& in, Sample* block, int32_t n) {
    const uint8_t pattern = in.byte();
    // Patterns 240–255 copy raw input bytes into at most the first 64 samples, which can be any
    // bit pattern. The rest stays zero.
    if (pattern >= 240) {  // raw input bytes
        std::memset(block, 0, sizeof(Sample) * n);
        in.take(block, sizeof(Sample) * std::min(n, 64));
        return;
    }
    // Pattern 29: 29 % 4 = 1 gives the sine, and (29 >> 2) % 8 = 7 gives scale 32768.0.
    const double scale = scales[(pattern >> 2) % scales.size()];
    for (int32_t i = 0; i < n; ++i) block[i] = to_sample<Sample>(sample_value(pattern, scale, i));
    for (int k = in.byte() % 4; k > 0 && n > 0; --k) {
        const uint8_t where = in.byte();
        // where * n / 256 spreads byte 0..255 over the block: with n = 960, byte 255 lands on
        // sample 956. The same sample can be hit twice.
        block[where * n / 256] = to_sample<Sample>(specials[in.byte() % specials.size()]);
    }
}

// What the calls that succeeded say the library holds.
struct model {
    // Only the rooms and joins that returned VLM_ERROR_NONE, with each participant keyed by (room,
    // participant) and holding the configuration it joined with.
    std::set<int32_t> rooms;
    std::map<std::pair<int32_t, int32_t>, participant_configuration> members;

    int32_t count_in(int32_t room_id) const {
        int32_t n = 0;
        for (const auto& entry : members) n += entry.first.first == room_id ? 1 : 0;
        return n;
    }
    void drop_room(int32_t room_id) {
        rooms.erase(room_id);
        // The model expects destroying a room to remove its participants as well.
        std::erase_if(members, [&](const auto& entry) { return entry.first.first == room_id; });
    }
};

// One input's run on one handle. It holds references to the handle's format and the reader, so
// both must outlive it. Every check compares the library's answers with model_.
class sequence {
public:
    sequence(vlm_handle library, const library_configuration& format, byte_reader& in)
        : library_(library), format_(format), in_(in) {}

    void run() {
        // A step started on the last bytes reads zeros for the rest of its arguments.
        for (int calls = 0; calls < max_calls && !in_.empty(); ++calls) step();
    }

    // Destroys every room the input left, so the next input starts from none.
    void clean_up() {
        // These calls use library_ directly so that a null handle cannot fail them. The room count
        // afterwards also catches rooms the library holds that the model never recorded.
        for (const int32_t room_id : model_.rooms) {
            if (vlm_destroy_room(library_, room_id) != VLM_ERROR_NONE) {
                fail("room %lld could not be destroyed", room_id);
            }
        }
        int count = -1;
        vlm_get_room_count(library_, &count);
        if (count != 0) fail("%lld rooms left after clean-up", count);
    }

private:
    int32_t room() { return in_.pick(room_ids); }
    int32_t participant() { return in_.pick(participant_ids); }
    // Rarely the null handle.
    vlm_handle handle() { return in_.byte() == 255 ? nullptr : library_; }

    void step() {
        // Audio input and output get three of the 20 slots each, and the remaining values 19 fall
        // to counts.
        switch (in_.byte() % 20) {
            case 0: create_room(); break;
            case 1: destroy_room(); break;
            case 2: add_participant(); break;
            case 3: remove_participant(); break;
            case 4: set_state(); break;
            case 5: set_all_states(); break;
            case 6: get_state(); break;
            case 7: set_seat(); break;
            case 8: set_position(); break;
            case 9: read_place(); break;
            case 10: set_layout(); break;
            case 11:
            case 12:
            case 13: input_audio(); break;
            case 14:
            case 15:
            case 16: output_audio(); break;
            case 17: checked(vlm_flush_data(handle(), room(), participant())); break;
            case 18: names(); break;
            default: counts(); break;
        }
    }

    void create_room() {
        const int32_t id = room();
        const int code = checked(vlm_create_room(handle(), id));
        if (code == VLM_ERROR_NONE) {
            // Success on an id the model already holds, or the library refusing an id the model
            // lacks as existing, both break the invariant. Other failures pass.
            if (!model_.rooms.insert(id).second) fail("room %lld created twice", id);
        } else if (code == VLM_ERROR_INVALID_ROOM_ID && !model_.rooms.contains(id)) {
            fail("room %lld refused as existing", id);
        }
    }

    void destroy_room() {
        const int32_t id = room();
        const int code = checked(vlm_destroy_room(handle(), id));
        if (code == VLM_ERROR_NONE) {
            if (!model_.rooms.contains(id)) fail("unknown room %lld destroyed", id);
            model_.drop_room(id);
        } else if (code == VLM_ERROR_INVALID_ROOM_ID && model_.rooms.contains(id)) {
            fail("room %lld not found", id);
        }
    }

    void add_participant() {
        const int32_t room_id = room();
        const int32_t id = participant();
        const participant_configuration configuration{
            in_.pick(sampling_rates), in_.pick(channel_counts), in_.pick(participant_types)};
        const std::string name = in_.text();
        // The configuration and name bytes are read even when capped, so the bytes that follow are
        // read in the same place either way.
        if (joins_ == max_joins) return;
        ++joins_;
        const int code = checked(vlm_add_participant(
            library_, room_id, id, in_.byte() == 255 ? nullptr : name.c_str(), configuration));
        const bool known = model_.members.contains({room_id, id});
        if (code == VLM_ERROR_NONE) {
            // Success must add a new pair to a room the model knows. A failed join is not checked
            // against the model.
            if (known || !model_.rooms.contains(room_id)) {
                fail("participant %lld added twice or to no room", id);
            }
            model_.members[{room_id, id}] = configuration;
        }
    }

    void remove_participant() {
        const int32_t room_id = room();
        const int32_t id = participant();
        const int code = checked(vlm_remove_participant(handle(), room_id, id));
        const bool known = model_.members.contains({room_id, id});
        if (code == VLM_ERROR_NONE) {
            if (!known) fail("unknown participant %lld removed", id);
            model_.members.erase({room_id, id});
        } else if (known && code != VLM_ERROR_HANDLE_NULL) {
            fail("participant %lld not removed: %lld", id, code);
        }
    }

    int32_t control() {
        const uint8_t b = in_.byte();
        // Bytes below 240 give 0..17, so 0 and 17, just outside 1..16, come up as well.
        return b < 240 ? b % 18 : in_.int32();
    }

    // A value that was set reads back unchanged.
    void expect_state(int32_t room_id, int32_t id, int32_t control, int32_t expected) {
        // Reads through library_ rather than handle(), so a read-back cannot fail on the null
        // handle.
        int value = 0;
        const int code = checked(vlm_get_participant_state(
            library_, room_id, id, static_cast<vlm_audio_control>(control), &value));
        if (code != VLM_ERROR_NONE || value != expected) fail("control read back as %lld", value);
    }

    void set_state() {
        const int32_t room_id = room();
        const int32_t id = participant();
        const int32_t which = control();
        const int32_t value = control_value(in_, which);
        const int code = checked(vlm_set_participant_state(
            handle(), room_id, id, static_cast<vlm_audio_control>(which), value));
        // Whenever a set succeeds, the exact value must read back.
        if (code == VLM_ERROR_NONE) expect_state(room_id, id, which, value);
    }

    void set_all_states() {
        const int32_t room_id = room();
        const int32_t which = control();
        // Only the returned code is checked, because the model does not track control values.
        checked(vlm_set_all_participants_state(
            handle(), room_id, static_cast<vlm_audio_control>(which), control_value(in_, which)));
    }

    void get_state() {
        const int32_t room_id = room();
        const int32_t id = participant();
        const int32_t which = control();
        int value = 0;
        const bool null_value = in_.byte() == 255;
        const int code = checked(vlm_get_participant_state(handle(), room_id, id,
                                                           static_cast<vlm_audio_control>(which),
                                                           null_value ? nullptr : &value));
        if (code != VLM_ERROR_NONE) return;
        // A successful read must name a control in 1..16 and give a value inside its range.
        if (which < 1 || which > 16) fail("control %lld read", which);
        const control_range range = control_ranges[which - 1];
        if (value < range.lowest || value > range.highest) {
            fail("control %lld holds %lld", which, value);
        }
    }

    void set_seat() {
        const int32_t room_id = room();
        const int32_t id = participant();
        // Seats that are valid in some layouts, next to 0, -1 and an index far beyond any layout.
        const std::array<int32_t, 8> seats = {1, 2, 3, 4, 5, 0, -1, 1000000};
        checked(vlm_set_participant_seat(handle(), room_id, id, in_.pick(seats)));
    }

    void set_position() {
        const int32_t room_id = room();
        const int32_t id = participant();
        // Coordinates up to the int32 limits; angles at ±90 and ±180 and just past them (181,
        // -91).
        const std::array<int32_t, 8> coordinates = {0, 1, -1, 10, -300, 299, int32_max, int32_min};
        const position place{in_.pick(coordinates), in_.pick(coordinates), in_.pick(coordinates)};
        const std::array<int32_t, 8> angles = {0, 90, -90, 180, -180, 181, -91, 45};
        const heading facing{in_.pick(angles), in_.pick(angles)};
        checked(vlm_set_participant_position(handle(), room_id, id, place, facing));
    }

    void read_place() {
        const int32_t room_id = room();
        const int32_t id = participant();
        const int32_t other = participant();
        seat place{};
        position where{};
        heading facing{};
        int azimuth = 0;
        int elevation = 0;
        int distance = 0;
        switch (in_.byte() % 4) {
            case 0: checked(vlm_get_participant_seat(handle(), room_id, id, &place)); break;
            case 1:
                checked(vlm_get_participant_position(handle(), room_id, id, &where, &facing));
                break;
            case 2:
                if (checked(vlm_get_participant_spherical(handle(), room_id, id, other, &azimuth,
                                                          &elevation, &distance)) ==
                        VLM_ERROR_NONE &&
                    distance < 0) {
                    // The one value read back that is checked: a successful spherical query must
                    // give a distance of at least 0.
                    fail("distance %lld", distance);
                }
                break;
            default:
                // With a null output pointer, only that the code is documented is checked.
                checked(vlm_get_participant_seat(handle(), room_id, id, nullptr));
                checked(vlm_get_participant_spherical(handle(), room_id, id, other, nullptr,
                                                      &elevation, &distance));
                break;
        }
    }

    void set_layout() {
        const int32_t room_id = room();
        // The layout read afterwards is not compared with the one set.
        checked(vlm_set_room_layout(handle(), room_id, in_.pick(layout_ids)));
        int layout = 0;
        checked(vlm_get_room_layout(handle(), room_id, in_.byte() == 255 ? nullptr : &layout));
    }

    // The frames per block a participant's configuration asks for (the header's arithmetic).
    int32_t input_frames(const participant_configuration& configuration) const {
        // Computed in 64 bits. 16000 × 480 / 48000 = 160, and 47999 × 480 / 48000 truncates to
        // 479. A rate of 0 gives 0 and a negative rate a negative count.
        return static_cast<int32_t>(static_cast<int64_t>(configuration.input_sampling_rate) *
                                    format_.output_number_frames / format_.output_sampling_rate);
    }

    // Counts one audio block against the input's cap; false once the cap is reached.
    bool take_audio_block() {
        if (audio_blocks_ == max_audio_blocks) return false;
        ++audio_blocks_;
        return true;
    }

    // As take_audio_block, for a talker's block that goes through the neural denoiser (the
    // costliest path by far), with a cap of its own.
    bool take_input_block(int32_t room_id, int32_t id) {
        int bypass = 0;
        int suppression = 0;
        int neural = 0;
        // Return codes are ignored; for a participant that does not exist all three stay 0, so its
        // block is not counted as neural.
        vlm_get_participant_state(library_, room_id, id, VLM_CONTROL_STEREO_BYPASS_ENABLE, &bypass);
        vlm_get_participant_state(library_, room_id, id, VLM_CONTROL_ANC_ENABLE, &suppression);
        vlm_get_participant_state(library_, room_id, id, VLM_CONTROL_ANC_HIGH, &neural);
        if (bypass == 0 && suppression != 0 && neural != 0) {
            if (neural_blocks_ == max_neural_blocks) return false;
            ++neural_blocks_;
        }
        return take_audio_block();
    }

    void input_audio() {
        const int32_t room_id = room();
        const int32_t id = participant();
        const uint8_t kind = in_.byte();
        // These impossible values must still be there when the query fails.
        participant_configuration configuration{-1, -1, 4};
        if (checked(vlm_get_participant_configuration(library_, room_id, id, &configuration)) !=
                VLM_ERROR_NONE &&
            (configuration.input_sampling_rate != -1 || configuration.input_number_channels != -1 ||
             configuration.type != 4)) {
            fail("failed query of participant %lld gives a configuration", id);
        }
        const auto found = model_.members.find({room_id, id});
        // A member the model knows must report the exact configuration it joined with.
        if (found != model_.members.end()) {
            const participant_configuration& added = found->second;
            if (configuration.input_sampling_rate != added.input_sampling_rate ||
                configuration.input_number_channels != added.input_number_channels ||
                configuration.type != added.type) {
                fail("participant %lld reports another configuration", id);
            }
        }
        // Mostly the frames the participant takes; now and then a wrong count.
        int32_t frames = input_frames(configuration);
        // When bit 7 is set, bit 6 chooses one frame too many or an arbitrary count from the
        // input. Kind 0xC1 gives frames + 1, float samples (193 % 3 = 1), and a real buffer.
        if (kind & 0x80) frames = (kind & 0x40) ? frames + 1 : in_.int32();
        // Channels are clamped to 1..2 and frames to 1..2048 only for the buffer; the call itself
        // gets frames unclamped.
        const int32_t channels = std::clamp(configuration.input_number_channels, 1, 2);
        // The block holds exactly what the call is told, so a read past it is caught.
        const size_t samples = static_cast<size_t>(std::clamp(frames, 1, 2048)) * channels;
        // The configuration is checked before the cap, so it is still checked after the audio cap
        // is used up.
        if (!take_input_block(room_id, id)) return;
        // Kinds 0x3f, 0x7f, 0xbf and 0xff pass a null buffer.
        const bool null_audio = (kind & 0x3f) == 0x3f;
        switch (kind % 3) {
            case 0: {
                auto block = std::make_unique<int16_t[]>(samples);
                fill_block(in_, block.get(), static_cast<int32_t>(samples));
                checked(vlm_input_audio_short(handle(), room_id, id,
                                              null_audio ? nullptr : block.get(), frames));
                break;
            }
            case 1: {
                auto block = std::make_unique<float[]>(samples);
                fill_block(in_, block.get(), static_cast<int32_t>(samples));
                checked(vlm_input_audio_float(handle(), room_id, id,
                                              null_audio ? nullptr : block.get(), frames));
                break;
            }
            default: {
                auto block = std::make_unique<double[]>(samples);
                fill_block(in_, block.get(), static_cast<int32_t>(samples));
                checked(vlm_input_audio_double(handle(), room_id, id,
                                               null_audio ? nullptr : block.get(), frames));
                break;
            }
        }
    }

    template <typename Sample>
    void check_output(int code, const Sample* block, size_t samples) {
        // Only blocks the library reports as written are checked. Float and double samples must be
        // finite, and a block without input must be zero in every format.
        if (code != VLM_ERROR_NONE && code != VLM_ERROR_NO_INPUT_AUDIO) return;
        for (size_t i = 0; i < samples; ++i) {
            if constexpr (!std::is_same_v<Sample, int16_t>) {
                if (!std::isfinite(block[i])) fail("output sample %lld is not finite", i);
            }
            if (code == VLM_ERROR_NO_INPUT_AUDIO && block[i] != 0) {
                fail("output sample %lld of a block without input is not silent", i);
            }
        }
    }

    void output_audio() {
        const int32_t room_id = room();
        const int32_t id = participant();
        const uint8_t kind = in_.byte();
        // The library's output size, frames × channels, whether or not the format is interleaved.
        const size_t samples =
            static_cast<size_t>(format_.output_number_frames) * format_.output_number_channels;
        if (!take_audio_block()) return;
        const bool null_audio = (kind & 0x3f) == 0x3f;
        switch (kind % 3) {
            case 0: {
                auto block = std::make_unique<int16_t[]>(samples);
                const int code = checked(vlm_output_audio_short(
                    handle(), room_id, id, null_audio ? nullptr : block.get()));
                // With a null buffer, only the code is checked.
                if (!null_audio) check_output(code, block.get(), samples);
                break;
            }
            case 1: {
                auto block = std::make_unique<float[]>(samples);
                const int code = checked(vlm_output_audio_float(
                    handle(), room_id, id, null_audio ? nullptr : block.get()));
                if (!null_audio) check_output(code, block.get(), samples);
                break;
            }
            default: {
                auto block = std::make_unique<double[]>(samples);
                const int code = checked(vlm_output_audio_double(
                    handle(), room_id, id, null_audio ? nullptr : block.get()));
                if (!null_audio) check_output(code, block.get(), samples);
                break;
            }
        }
    }

    void names() {
        const int32_t room_id = room();
        const int32_t id = participant();
        // An odd byte sets a name (null for byte 255); an even one reads the name into 0–31 bytes,
        // passing null for 0.
        if (in_.byte() & 1) {
            const std::string name = in_.text();
            checked(vlm_set_participant_name(handle(), room_id, id,
                                             in_.byte() == 255 ? nullptr : name.c_str()));
            return;
        }
        const int length = in_.byte() % 32;
        // At least one byte, so the buffer exists even when length is 0.
        auto buffer = std::make_unique<char[]>(std::max(length, 1));
        const int code = checked(vlm_get_participant_name(
            handle(), room_id, id, length == 0 ? nullptr : buffer.get(), length));
        // On success, a terminating zero must lie within the first length bytes.
        if (code == VLM_ERROR_NONE && std::memchr(buffer.get(), 0, length) == nullptr) {
            fail("name of participant %lld is not terminated", id);
        }
    }

    void counts() {
        const library_configuration reported = vlm_get_library_configuration(library_);
        // The output format must never change from the one the handle was created with.
        if (reported.output_sampling_rate != format_.output_sampling_rate ||
            reported.output_number_frames != format_.output_number_frames ||
            reported.output_number_channels != format_.output_number_channels ||
            reported.interleaved != format_.interleaved ||
            reported.spatial_quality != format_.spatial_quality) {
            fail("output format changed");
        }
        const int32_t room_id = room();
        int count = -1;
        if (checked(vlm_get_room_count(library_, &count)) != VLM_ERROR_NONE ||
            count != static_cast<int>(model_.rooms.size())) {
            fail("%lld rooms reported, %lld made", count, model_.rooms.size());
        }
        const int code = checked(vlm_get_participant_count(library_, room_id, &count));
        // A participant count is compared with the model only when the room query succeeds.
        if (code == VLM_ERROR_NONE && count != model_.count_in(room_id)) {
            fail("%lld participants reported, %lld added", count, model_.count_in(room_id));
        }
        checked(vlm_get_participant_count(handle(), room_id, nullptr));
    }

    vlm_handle library_;
    const library_configuration& format_;
    byte_reader& in_;
    model model_;
    // Reset for every input, since each input makes its own sequence.
    int joins_ = 0;
    int audio_blocks_ = 0;
    int neural_blocks_ = 0;
};

// Every event arrives with its texts present.
vlm_event_manager_t checking_events = [] {
    vlm_event_manager_t table{};
    // Only these two callbacks are set; the rest of the table stays null.
    table.add_participant = [](int, int, const char* name, participant_configuration) {
        if (name == nullptr) fail("join event without a name");
    };
    table.set_name = [](int, int, const char* name) {
        if (name == nullptr) fail("name event without a name");
    };
    return table;
}();

vlm_handle make_library(const library_configuration& format) {
    // The layouts go through a file, the only way in.
    char path[] = "/tmp/velmora_call_sequence_XXXXXX";
    const int descriptor = mkstemp(path);
    if (descriptor < 0) fail("no layout file");
    const size_t length = std::strlen(layouts_document);
    if (write(descriptor, layouts_document, length) != static_cast<ssize_t>(length)) {
        fail("layout file not written");
    }
    close(descriptor);
    int error = 0;
    vlm_handle library = vlm_initialize_library(path, nullptr, &format, &error);
    // The file is removed right after initialisation returns, so the library must have read it by
    // then.
    unlink(path);
    if (library == nullptr) fail("library creation failed: %lld", error);
    checked(vlm_add_event_manager(library, &checking_events));
    return library;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::install_discarding_log_sink();
    // Each handle is created the first time an input picks its format and is kept for later
    // inputs, so clean_up must leave it with no rooms.
    static std::array<vlm_handle, output_formats.size()> libraries{};
    byte_reader in(data, size);
    // The first byte picks the output format modulo 3; an empty input picks format 0.
    const size_t which = in.byte() % output_formats.size();
    if (libraries[which] == nullptr) libraries[which] = make_library(output_formats[which]);
    sequence calls(libraries[which], output_formats[which], in);
    calls.run();
    calls.clean_up();
    return 0;
}
