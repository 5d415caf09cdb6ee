/* Compiled with -std=c11 -pedantic -Werror: the public header must be plain C. */
#include <velmora.h>

/* Builds only if every public type, enumerator and function named here exists in the header and
   compiles under the plain C flags. */
int main(void) {
    library_configuration configuration = {48000, 480, 2, true, 1};
    participant_configuration participant = {48000, 1, 1};
    seat place = {1, 0, 0, 0, 0, 0};
    position where = {0, 0, 0};
    heading facing = {0, 0};
    vlm_log_level level = WARNING;
    vlm_handle handle = 0;
    const char* version = vlm_get_version();
    vlm_audio_control control = VLM_CONTROL_DEVICE;
    vlm_device_types device = VLM_DEVICE_SPEAKER;
    participant_type kind = VLM_PARTICIPANT_LISTENER_ONLY;
    vlm_error_code code = VLM_ERROR_NONE;
    /* {0} is the plain C zero initializer and works for any struct, whatever its first member is. */
    vlm_event_manager_t events = {0};
    (void)control;
    (void)device;
    (void)kind;
    (void)code;
    (void)events;
    (void)vlm_error_code_to_string(VLM_ERROR_INVALID_VALUE);
    (void)version;
    (void)participant;
    (void)place;
    (void)where;
    (void)facing;
    (void)handle;
    /* The program exits 0 only when spatial_quality holds 1 and WARNING equals 3 (1 + 3 - 4 = 0),
       so a changed field order or level number fails the run. */
    return configuration.spatial_quality + (int)level - 4;
}
