// WAV files of the demo through libsndfile: whole talker clips in, listener streams out.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

struct wav_format {
    int rate_hz = 0;
    int channels = 0;
    int64_t frames = 0;
};

// Reads a whole sound file as interleaved samples of T (int16_t, float or double; floats have
// full scale 1.0). Throws std::runtime_error naming the file and libsndfile's reason.
template <typename T>
std::vector<T> read_sound_file(const std::string& path, wav_format& format);

// A 16-bit PCM WAV file written period by period; float samples beyond full scale are clipped.
class wav_writer {
public:
    // Throws std::runtime_error when the file cannot be created.
    wav_writer(const std::string& path, int rate_hz, int channels);
    ~wav_writer();
    wav_writer(const wav_writer&) = delete;
    wav_writer& operator=(const wav_writer&) = delete;

    // Appends frames interleaved frames; throws std::runtime_error on a short write.
    template <typename T>
    void write(const T* samples, int frames);

    const std::string& path() const { return path_; }

private:
    std::string path_;
    SNDFILE* file_;
};
