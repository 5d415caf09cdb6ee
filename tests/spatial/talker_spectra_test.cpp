// A talker's shared spectra: each block's two half spectra, the numbering of blocks, and slots
// handed out only when nobody holds them.
#include "spatial/talker_spectra.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "noise_block.h"
#include "prepared_hrtf_setup.h"
#include "spatial/listener_engine.h"

namespace velmora {
namespace {

using testing::noise;

// A talker of 480-frame blocks and what its binaural listeners need.
struct binaural_room {
    binaural_room() { params.mixing_3d = true; }
    const testing::synthetic_hrir_tables tables{512};
    testing::prepared_hrtf_setup prepared{tables, 480, 1};
    listener_params params;
    std::vector<float> out = std::vector<float>(2 * 480);
    talker_spectra talker{480, prepared.setup.fft_size};
};

// The spectra are the transforms of the block and of the half-block-late window, which starts with
// the previous block's second half (zero before the first block). The first use takes each into
// the slot, which later uses read; a use while another holder is still taking it gets the same
// numbers in its own buffer.
TEST(talker_spectra, each_block_gives_its_whole_and_straddling_spectra) {
    constexpr int32_t frames = 480, size = 1024, h = frames / 2, bins = size / 2 + 1;
    talker_spectra talker(frames, size);
    half_spectrum_fft fft(size), listener_fft(size);
    aligned_c32 expected = make_aligned_c32(bins);
    aligned_c32 scratch = make_aligned_c32(bins);
    auto expect_spectrum = [&](const complex_f32* spectrum, const char* which, unsigned k) {
        for (int32_t i = 0; i < bins; ++i) {
            ASSERT_EQ(spectrum[i], expected.get()[i]) << which << " block " << k << " bin " << i;
        }
    };
    std::vector<float> previous(frames, 0.0f);
    for (unsigned k = 0; k < 3; ++k) {
        const std::vector<float> block = noise(frames, k + 1);
        block_spectra* spectra = talker.share_block(block.data());
        ASSERT_NE(spectra, nullptr);
        EXPECT_EQ(spectra->sequence, static_cast<int64_t>(k));
        fft.forward(block.data(), frames, expected.get());
        // Another holder is taking the whole spectrum: this one transforms for itself.
        spectra->whole_state.store(1);
        EXPECT_EQ(whole_spectrum(*spectra, listener_fft, scratch.get()), scratch.get());
        expect_spectrum(scratch.get(), "own whole", k);
        spectra->whole_state.store(0);
        for (int use = 0; use < 2; ++use) {
            EXPECT_EQ(whole_spectrum(*spectra, listener_fft, scratch.get()), spectra->whole);
            expect_spectrum(spectra->whole, "whole", k);
        }
        fft.forward(previous.data() + h, frames - h, block.data(), h, expected.get());
        for (int use = 0; use < 2; ++use) {
            EXPECT_EQ(straddle_spectrum(*spectra, listener_fft, scratch.get()), spectra->straddle);
            expect_spectrum(spectra->straddle, "straddle", k);
        }
        release_block_spectra(spectra);
        previous = block;
    }
}

// A held slot is never rewritten: with every slot held the talker hands out none, still numbering
// its blocks, and a released slot is handed out again.
TEST(talker_spectra, held_slots_are_not_reused) {
    talker_spectra talker(480, 1024);
    const std::vector<float> block = noise(480, 9);
    std::vector<block_spectra*> held;
    for (int32_t s = 0; s < talker_spectra::slot_count; ++s) {
        held.push_back(talker.share_block(block.data()));
        ASSERT_NE(held.back(), nullptr);
        for (int32_t t = 0; t < s; ++t) ASSERT_NE(held[t], held.back());
    }
    EXPECT_EQ(talker.share_block(block.data()), nullptr);
    release_block_spectra(held[3]);
    block_spectra* again = talker.share_block(block.data());
    EXPECT_EQ(again, held[3]);
    EXPECT_EQ(again->sequence, talker_spectra::slot_count + 1);
    held[3] = again;
    for (block_spectra* spectra : held) release_block_spectra(spectra);
}

// Every queue that took a block's spectra lets go of them when the block is dropped, cleared,
// rendered past or removed with its entry, so the talker gets all its slots back.
TEST(talker_spectra, queues_and_entries_let_go_of_their_slots) {
    binaural_room room;
    auto& [tables, prepared, params, out, talker] = room;
    const std::vector<float> block = noise(480, 5);
    auto all_slots_free = [&] {
        std::vector<block_spectra*> held;
        while (block_spectra* spectra = talker.share_block(block.data())) held.push_back(spectra);
        for (block_spectra* spectra : held) release_block_spectra(spectra);
        return held.size() == static_cast<std::size_t>(talker_spectra::slot_count);
    };
    {
        listener_engine listener(&prepared.setup, 480), binaural(&prepared.setup, 480);
        listener.add_source(1, 1);
        binaural.add_source(1, 1);
        for (int k = 0; k < source_entry::max_queued_blocks + 8; ++k) {
            block_spectra* spectra = talker.share_block(block.data());
            listener.push_frame(1, block.data(), 1.0f, spectra);
            binaural.push_frame(1, block.data(), 1.0f, spectra);
            release_block_spectra(spectra);
            ASSERT_EQ(binaural.mix(out.data(), params), 480);
        }
        listener.clear_all();
        // The binaural entry still holds its last blocks; a gap, whose first period plays their
        // rendering out, lets go of them.
        EXPECT_FALSE(all_slots_free());
        EXPECT_EQ(binaural.mix(out.data(), params), 480);
        EXPECT_TRUE(all_slots_free());
        block_spectra* spectra = talker.share_block(block.data());
        listener.push_frame(1, block.data(), 1.0f, spectra);
        binaural.push_frame(1, block.data(), 1.0f, spectra);
        release_block_spectra(spectra);
        ASSERT_EQ(binaural.mix(out.data(), params), 480);
        EXPECT_FALSE(all_slots_free());
        listener.remove_source(1);
    }
    EXPECT_TRUE(all_slots_free());
}

// Listeners that stop pulling one after another let go of their slots once they are far behind, so
// the talker still has slots for the one that keeps pulling.
TEST(talker_spectra, listeners_that_stop_pulling_let_go_of_their_slots) {
    binaural_room room;
    auto& [tables, prepared, params, out, talker] = room;
    const std::vector<float> block = noise(480, 6);
    constexpr int listeners = 3 * talker_spectra::slot_count;
    std::vector<std::unique_ptr<listener_engine>> engines;
    for (int l = 0; l < listeners; ++l) {
        engines.push_back(std::make_unique<listener_engine>(&prepared.setup, 480));
        engines.back()->add_source(1, 1);
    }
    for (int k = 0; k < 2 * listeners + talker_spectra::stale_depth; ++k) {
        block_spectra* spectra = talker.share_block(block.data());
        ASSERT_NE(spectra, nullptr) << "period " << k;
        for (auto& engine : engines) engine->push_frame(1, block.data(), 1.0f, spectra);
        release_block_spectra(spectra);
        // Listener 0 keeps pulling; listener l stops after period 2 x l.
        for (int l = 0; l < listeners; ++l) {
            if (l == 0 || k < 2 * l) {
                ASSERT_EQ(engines[l]->mix(out.data(), params), 480);
            }
        }
    }
}

}  // namespace
}  // namespace velmora
