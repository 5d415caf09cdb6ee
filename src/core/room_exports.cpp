// The exports for rooms, participants, controls, audio and events: each tests its handle and its
// pointer arguments, makes the export-level tests, and forwards to the library operation of the
// same name inside the one export wrapper, which also writes the failure out-values.
#include "base/floating_point_mode.h"
#include "base/report.h"
#include "core/export_guard.h"
#include "core/library.h"
#include "dsp/sample_format.h"

namespace velmora {

namespace {

// The six audio exports also run with denormals flushed.
template <typename Body>
int guarded_audio_export(vlm_handle handle, Body&& body) noexcept {
    // The body runs inside the ordinary export wrapper, so an audio export reports failures in the
    // same way as the others.
    return guarded_export(handle, [&](library& instance) {
        // Scoped to the body's call, so the floating-point mode is held only while the library
        // operation runs, and is left even when the body throws.
        audio_float_mode mode;
        return body(instance);
    });
}

// Used as a failure writer, so it tolerates null: the failure may be the null-pointer refusal
// itself.
void zero_output(int* value) {
    if (value != nullptr) *value = 0;
}

}  // namespace

}  // namespace velmora

using velmora::guarded_audio_export;
using velmora::guarded_export;
using velmora::library;
using velmora::refuse_null;
using velmora::report;
using velmora::sample_format;
using velmora::zero_output;

extern "C" {

// ---- Rooms
// ---------------------------------------------------------------------------------------

int vlm_create_room(vlm_handle handle, int room_id) {
    // Room exports with no out-values pass no failure writer, so a refusal only reports.
    return guarded_export(handle, [&](library& l) { return l.create_room(room_id); });
}

int vlm_destroy_room(vlm_handle handle, int room_id) {
    return guarded_export(handle, [&](library& l) { return l.destroy_room(room_id); });
}

int vlm_get_room_count(vlm_handle handle, int* room_count) {
    // The explicit int return type lets the refuse_null branch and the VLM_ERROR_NONE branch share
    // one lambda return type.
    return guarded_export(handle, [&](library& l) -> int {
        // The test sits inside the wrapper so that the null pointer is refused through the usual
        // reporting path and not dereferenced.
        if (room_count == nullptr) {
            return refuse_null(
                "Your room_count pointer is null. Please initialize room_count "
                "before passing to vlm_get_room_count.");
        }
        *room_count = l.get_room_count();
        return VLM_ERROR_NONE;
    });
}

// On any failure the layout id is zeroed; if the pointer is null, the writer does nothing.
int vlm_get_room_layout(vlm_handle handle, int room_id, int* layout_id) {
    return guarded_export(
        handle,
        [&](library& l) {
            // Called without a message, unlike most other refusals in this file.
            if (layout_id == nullptr) return refuse_null();
            return l.get_room_layout(room_id, layout_id);
        },
        [&] { zero_output(layout_id); });
}

int vlm_set_room_layout(vlm_handle handle, int room_id, int layout_id) {
    return guarded_export(handle,
                          [&](library& l) { return l.set_room_layout(room_id, layout_id); });
}

// ---- Events and websockets
// -----------------------------------------------------------------------

int vlm_add_event_manager(vlm_handle handle, vlm_event_manager_t* event_manager) {
    return guarded_export(handle, [&](library& l) {
        // The event manager pointer is tested here, before the library stores or uses it.
        if (event_manager == nullptr) return refuse_null("The event manager provided was NULL");
        return l.add_event_manager(event_manager);
    });
}

int vlm_enable_websockets(vlm_handle handle, bool enable) {
    return guarded_export(handle, [&](library& l) { return l.enable_websockets(enable); });
}

int vlm_send_custom_websocket_event(vlm_handle handle, int room_id, const char* event) {
    return guarded_export(
        handle, [&](library& l) { return l.send_custom_websocket_event(room_id, event); });
}

// ---- Participants ------------------------------------------------------------------------------

int vlm_add_participant(vlm_handle handle, int room_id, int participant_id,
                        const char* participant_name, participant_configuration config) {
    return guarded_export(handle, [&](library& l) {
        // Only the name pointer is tested here; the room and participant ids are judged by the
        // library operation.
        if (participant_name == nullptr) return refuse_null("Your name pointer is null.");
        return l.add_participant(room_id, participant_id, participant_name, config);
    });
}

int vlm_remove_participant(vlm_handle handle, int room_id, int participant_id) {
    return guarded_export(
        handle, [&](library& l) { return l.remove_participant(room_id, participant_id); });
}

int vlm_get_participant_count(vlm_handle handle, int room_id, int* participant_count) {
    return guarded_export(
        handle,
        [&](library& l) {
            // With a null pointer the failure writer below also does nothing, leaving only the
            // returned code.
            if (participant_count == nullptr) {
                return refuse_null("Your participant_count variable was NULL");
            }
            return l.get_participant_count(room_id, participant_count);
        },
        [&] { zero_output(participant_count); });
}

int vlm_get_participant_name(vlm_handle handle, int room_id, int participant_id, char* name,
                             int length) {
    return guarded_export(
        handle,
        [&](library& l) -> int {
            // Only the pointer is tested here; the library operation receives the length
            // unchecked.
            if (name == nullptr) {
                return refuse_null(
                    "Your value point is null. Please initialize the char array "
                    "before passing to vlm_get_participant_name.");
            }
            return l.get_participant_name(room_id, participant_id, name, length);
        },
        [&] {
            // An empty string is written only when the buffer can hold its terminator: length 0 or
            // a negative length leaves the buffer untouched.
            if (name != nullptr && length >= 1) name[0] = '\0';
        });
}

int vlm_set_participant_name(vlm_handle handle, int room_id, int participant_id, const char* name) {
    return guarded_export(handle, [&](library& l) {
        if (name == nullptr) return refuse_null("Your name pointer is null.");
        return l.set_participant_name(room_id, participant_id, name);
    });
}

int vlm_get_participant_configuration(vlm_handle handle, int room_id, int participant_id,
                                      participant_configuration* config) {
    // This unknown-configuration record is written on every failure, including a null handle (see
    // below).
    const auto write_unknown = [&] {
        if (config != nullptr) *config = participant_configuration{-1, -1, 4};
    };
    // Written before the wrapper runs, because the wrapper does not call the failure writer when
    // the handle is null.
    if (handle == nullptr) write_unknown();  // unlike the other exports', also for a null handle
    return guarded_export(
        handle,
        [&](library& l) {
            if (config == nullptr) return refuse_null("Your config variable was NULL");
            return l.get_participant_configuration(room_id, participant_id, config);
        },
        write_unknown);
}

// The library operation returns only a code here; the seat record that room::set_participant_seat
// returns is not passed back to the caller.
int vlm_set_participant_seat(vlm_handle handle, int room_id, int participant_id, int seat_id) {
    return guarded_export(handle, [&](library& l) {
        return l.set_participant_seat(room_id, participant_id, seat_id);
    });
}

int vlm_get_participant_seat(vlm_handle handle, int room_id, int participant_id, seat* place) {
    return guarded_export(
        handle,
        [&](library& l) {
            // As in the other getters, the pointer test runs inside the wrapper, and the failure
            // writer below then sees the same null.
            if (place == nullptr) return refuse_null();
            return l.get_participant_seat(room_id, participant_id, place);
        },
        [&] {
            // On failure the caller gets an all-zero record, not the no-seat record {-1, 0, 0, 0,
            // 0, 0} used by a layout without seats.
            if (place != nullptr) *place = seat{0, 0, 0, 0, 0, 0};
        });
}

int vlm_set_participant_position(vlm_handle handle, int room_id, int participant_id, position place,
                                 heading facing) {
    return guarded_export(handle, [&](library& l) {
        return l.set_participant_position(room_id, participant_id, place, facing);
    });
}

int vlm_get_participant_position(vlm_handle handle, int room_id, int participant_id,
                                 position* place, heading* facing) {
    return guarded_export(
        handle,
        [&](library& l) {
            // Both out-pointers are needed even when the caller only wants one of them.
            if (place == nullptr || facing == nullptr) return refuse_null();
            return l.get_participant_position(room_id, participant_id, place, facing);
        },
        [&] {
            // Only the position is zeroed, and only when both pointers are given; the heading is
            // left as it was.
            if (place != nullptr && facing != nullptr) *place = position{0, 0, 0};
        });
}

int vlm_get_participant_spherical(vlm_handle handle, int room_id, int listener_id, int source_id,
                                  int* azimuth, int* elevation, int* distance) {
    return guarded_export(
        handle,
        [&](library& l) -> int {
            // A pair with itself is refused as a warning before the pointers are tested; the
            // failure writer still zeroes all three outputs when all three are given.
            if (listener_id == source_id) {
                return report(WARNING, VLM_ERROR_INVALID_PARTICIPANT_ID,
                              "You must use a different listener_id and source_id for "
                              "vlm_get_participant_spherical");
            }
            if (azimuth == nullptr || elevation == nullptr || distance == nullptr) {
                return refuse_null();
            }
            return l.get_participant_spherical(room_id, listener_id, source_id, azimuth, elevation,
                                               distance);
        },
        [&] {
            // All-or-nothing: if any one pointer is null, none of them is written.
            if (azimuth != nullptr && elevation != nullptr && distance != nullptr) {
                *azimuth = *elevation = *distance = 0;
            }
        });
}

// ---- Controls
// ------------------------------------------------------------------------------------

int vlm_set_participant_state(vlm_handle handle, int room_id, int participant_id,
                              vlm_audio_control control, int value) {
    // The control and value are checked by the library and the participant; nothing is tested
    // here.
    return guarded_export(handle, [&](library& l) {
        return l.set_participant_state(room_id, participant_id, control, value);
    });
}

int vlm_get_participant_state(vlm_handle handle, int room_id, int participant_id,
                              vlm_audio_control control, int* value) {
    return guarded_export(
        handle,
        [&](library& l) {
            // On failure the value is zeroed, so a failed read of a control looks like the value 0
            // to a caller that ignores the code.
            if (value == nullptr) return refuse_null();
            return l.get_participant_state(room_id, participant_id, control, value);
        },
        [&] { zero_output(value); });
}

int vlm_set_all_participants_state(vlm_handle handle, int room_id, vlm_audio_control control,
                                   int value) {
    // Applies to every participant in join order, and stops at the first refusal
    // (room::set_all_participants_state).
    return guarded_export(
        handle, [&](library& l) { return l.set_all_participants_state(room_id, control, value); });
}

// ---- Audio
// ---------------------------------------------------------------------------------------

int vlm_input_audio_short(vlm_handle handle, int room_id, int participant_id, const int16_t* audio,
                          int number_frames) {
    // number_frames is passed on unchanged; room::input_audio refuses any count other than the
    // talker's input_frames.
    return guarded_audio_export(handle, [&](library& l) {
        // The sample_format tag is the only thing that tells the library how to read the untyped
        // buffer.
        return l.input_audio(room_id, participant_id, audio, number_frames, sample_format::i16);
    });
}

int vlm_input_audio_float(vlm_handle handle, int room_id, int participant_id, const float* audio,
                          int number_frames) {
    return guarded_audio_export(handle, [&](library& l) {
        return l.input_audio(room_id, participant_id, audio, number_frames, sample_format::f32);
    });
}

int vlm_input_audio_double(vlm_handle handle, int room_id, int participant_id, const double* audio,
                           int number_frames) {
    return guarded_audio_export(handle, [&](library& l) {
        return l.input_audio(room_id, participant_id, audio, number_frames, sample_format::f64);
    });
}

// No frame count is passed in; room::output_audio hands the buffer to the participant's
// process_output with no length.
int vlm_output_audio_short(vlm_handle handle, int room_id, int participant_id, int16_t* audio) {
    return guarded_audio_export(handle, [&](library& l) {
        return l.output_audio(room_id, participant_id, audio, sample_format::i16);
    });
}

int vlm_output_audio_float(vlm_handle handle, int room_id, int participant_id, float* audio) {
    return guarded_audio_export(handle, [&](library& l) {
        return l.output_audio(room_id, participant_id, audio, sample_format::f32);
    });
}

int vlm_output_audio_double(vlm_handle handle, int room_id, int participant_id, double* audio) {
    return guarded_audio_export(handle, [&](library& l) {
        return l.output_audio(room_id, participant_id, audio, sample_format::f64);
    });
}

// Flushing uses the plain wrapper: only the three input and three output exports change the
// floating-point mode.
int vlm_flush_data(vlm_handle handle, int room_id, int participant_id) {
    return guarded_export(handle,
                          [&](library& l) { return l.flush_data(room_id, participant_id); });
}

}  // extern "C"
