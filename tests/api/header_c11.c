/* Compiled with -std=c11 -pedantic -Werror: the public header must be plain C. */
#include <velmora.h>

int main(void) {
    library_configuration configuration = {48000, 480, 2, true, 1};
    participant_configuration participant = {48000, 1, 1};
    seat place = {1, 0, 0, 0, 0, 0};
    position where = {0, 0, 0};
    heading facing = {0, 0};
    vlm_log_level level = WARNING;
    vlm_handle handle = 0;
    const char* version = vlm_get_version();
    (void)version;
    (void)participant;
    (void)place;
    (void)where;
    (void)facing;
    (void)handle;
    return configuration.spatial_quality + (int)level - 4;
}
