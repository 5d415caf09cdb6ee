// A websocket server over a real library handle (spatial quality 1, the test room layouts), with
// room 1 holding the regular mono 48 kHz participants 10 "Ada" and 11 "Grace". The library is
// built once per test suite; each test gets a fresh room, server and log capture.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/websocket_server.h"
#include "core/library.h"
#include "support/log_capture.h"
#include "velmora.h"

namespace velmora::testing {

// Keeps the event texts instead of releasing them.
class capturing_server : public vlm_websocket_server {
public:
    capturing_server() : vlm_websocket_server(websocket_config{}) {}
    void broadcast(std::string text) override { texts.push_back(std::move(text)); }
    std::vector<std::string> texts;
};

class library_server : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vlm_logger::get_logger()->set_enabled(false);
        const library_configuration output{48000, 480, 2, false, 1};
        int error = 0;
        library_ = vlm_initialize_library(VELMORA_TEST_DATA_DIR "/room_layouts.json", nullptr,
                                          &output, &error);
        vlm_logger::get_logger()->set_enabled(true);
        ASSERT_EQ(error, VLM_ERROR_NONE);
    }
    static void TearDownTestSuite() {
        vlm_destroy_library(library_);
        library_ = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(library_, nullptr);
        server_.set_library_handle(library_, static_cast<library*>(library_));
        const participant_configuration mono{48000, 1, VLM_PARTICIPANT_REGULAR};
        ASSERT_EQ(vlm_create_room(library_, 1), VLM_ERROR_NONE);
        ASSERT_EQ(vlm_add_participant(library_, 1, 10, "Ada", mono), VLM_ERROR_NONE);
        ASSERT_EQ(vlm_add_participant(library_, 1, 11, "Grace", mono), VLM_ERROR_NONE);
        log_.clear();
    }
    void TearDown() override {
        vlm_destroy_room(library_, 1);
        vlm_destroy_room(library_, 2);
    }

    // The lines logged at ERROR.
    std::vector<std::string> errors() const {
        std::vector<std::string> texts;
        for (const log_line& line : log_.lines) {
            if (line.level == ERROR) texts.push_back(line.message);
        }
        return texts;
    }

    static inline vlm_handle library_ = nullptr;
    log_capture log_{VERBOSE};
    capturing_server server_;
};

}  // namespace velmora::testing
