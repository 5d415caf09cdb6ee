// The command dispatcher under lasting memory exhaustion (every allocation from one on refused):
// each request gets its reply or std::bad_alloc, never an end of the process, and a request that
// got no reply has added no demo participant.
#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <string>

#include "control/websocket_server.h"
#include "core/library.h"
#include "support/counting_allocator.h"
#include "velmora.h"

namespace velmora {
namespace {

using velmora_test::allocations_during;
using velmora_test::fail_allocation_at;
using velmora_test::fail_allocations_from;
using velmora_test::sampled_allocation_sites;

// The id that the add_demo_participant request below asks for; demo_present and the removal after
// each run look up this same id in room 1.
constexpr int demo_id = -5;

// Asks the library for the participant's configuration in room 1 and treats success as presence,
// so any error code, not only an unknown id, counts as absent.
bool demo_present(vlm_handle library) {
    participant_configuration configuration{};
    return vlm_get_participant_configuration(library, 1, demo_id, &configuration) == VLM_ERROR_NONE;
}

TEST(command_dispatcher_out_of_memory, a_reply_or_bad_alloc_and_no_change_without_a_reply) {
    vlm_logger::get_logger()->set_enabled(false);  // the default sink allocates
    const library_configuration output{48000, 480, 2, true, 1};
    int error = 0;
    vlm_handle library = vlm_initialize_library(VELMORA_TEST_DATA_DIR "/room_layouts.json", nullptr,
                                                &output, &error);
    ASSERT_EQ(error, VLM_ERROR_NONE);
    const participant_configuration mono{48000, 1, VLM_PARTICIPANT_REGULAR};
    ASSERT_EQ(vlm_create_room(library, 1), VLM_ERROR_NONE);
    ASSERT_EQ(vlm_add_participant(library, 1, 10, "Ada", mono), VLM_ERROR_NONE);
    vlm_websocket_server server{websocket_config{}};
    server.set_library_handle(library, static_cast<velmora::library*>(library));

    const std::string requests[] = {
        R"({"Command":"get_version"})",
        R"({"Command":"set_participant_state","room_id":1,"participant_id":10,)"
        R"("control_to_edit":"VLM_CONTROL_MASTER_GAIN","value":50})",
        R"({"Command":"get_participant_seat","room_id":1,"participant_id":10})",
        R"({"Command":"add_demo_participant","demo_name":"Echo","sampling_rate":48000,)"
        R"("number_channels":1,"participant_id":-5,"room_id":1})",
        R"({"Command":"get_room_count","room_id":"one"})",
        R"(null)",
        R"({"Command":)",
    };
    for (const std::string& request : requests) {
        SCOPED_TRACE(request);
        // Each run sends the same request text; the broadcast flag goes into a local and is
        // dropped, since only a reply or a throw matters here.
        const auto ask = [&] {
            bool changed = false;
            return server.handle_command(request, &changed);
        };
        // Counts the allocations of one unhindered run, which sets how many failure points there
        // are to try; the removal sits inside the counted block, so it undoes any demo participant
        // this run adds and its own allocations are counted too.
        const std::size_t sites = allocations_during([&] {
            ask();
            vlm_remove_participant(library, 1, demo_id);
        });
        std::size_t unanswered = 0;
        // Each sampled n is a point from which every allocation is refused until refusal is
        // switched off, so one run covers a failure at n and at every later allocation.
        for (const std::size_t n : sampled_allocation_sites(sites, 400)) {
            bool replied = true;
            fail_allocations_from(n);
            try {
                ask();
            } catch (const std::bad_alloc&) {
                replied = false;
            }
            // Lifts the refusal before any check, so demo_present, the assertion message and the
            // removal run with allocation working again.
            fail_allocation_at(0);
            unanswered += replied ? 0 : 1;
            // The demo participant must exist exactly when an add_demo request got its reply; a
            // get_version run, or an add_demo run that threw, must leave none.
            ASSERT_EQ(demo_present(library), replied && request.find("add_demo") != request.npos)
                << "allocation " << n;
            // Undoes a successful add so that the next failure point starts from a room without
            // the demo participant.
            vlm_remove_participant(library, 1, demo_id);
        }
        std::printf("%zu allocation sites, %zu without a reply\n", sites, unanswered);
        // At least one sampled point must end in std::bad_alloc, which shows that the refused
        // allocations do reach this request as a throw.
        EXPECT_GT(unanswered, 0u);
    }
    // The logger is switched back on only after the library is destroyed, so teardown also runs
    // without the default sink.
    EXPECT_EQ(vlm_destroy_library(library), VLM_ERROR_NONE);
    vlm_logger::get_logger()->set_enabled(true);
}

}  // namespace
}  // namespace velmora
