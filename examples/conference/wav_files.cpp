/*
 * Thin libsndfile wrappers for the demo: a whole file is read into a vector of int16_t, float or
 * double, and a writer appends to a 16-bit PCM WAV. The overloads in the anonymous namespace map
 * each sample type to its sf_readf_/sf_writef_ function, so the templates pick one at compile
 * time. Explicit instantiations provide exactly these three types. wav_writer owns its SNDFILE
 * from the constructor to the destructor, and copying is deleted.
 */
#include "wav_files.h"

#include <stdexcept>

namespace {

sf_count_t read_frames(SNDFILE* file, int16_t* samples, sf_count_t frames) {
    return sf_readf_short(file, samples, frames);
}
sf_count_t read_frames(SNDFILE* file, float* samples, sf_count_t frames) {
    return sf_readf_float(file, samples, frames);
}
sf_count_t read_frames(SNDFILE* file, double* samples, sf_count_t frames) {
    return sf_readf_double(file, samples, frames);
}

sf_count_t write_frames(SNDFILE* file, const int16_t* samples, sf_count_t frames) {
    return sf_writef_short(file, samples, frames);
}
sf_count_t write_frames(SNDFILE* file, const float* samples, sf_count_t frames) {
    return sf_writef_float(file, samples, frames);
}
sf_count_t write_frames(SNDFILE* file, const double* samples, sf_count_t frames) {
    return sf_writef_double(file, samples, frames);
}

}  // namespace

template <typename T>
std::vector<T> read_sound_file(const std::string& path, wav_format& format) {
    // Zeroed because libsndfile expects format 0 when opening a non-RAW file for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        // With a null handle, sf_strerror reports why the last sf_open failed.
        throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    }
    // Sized in samples, frames × channels, while read_frames counts in frames.
    std::vector<T> samples(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    sf_count_t read = read_frames(file, samples.data(), info.frames);
    // Closed before the length check, so a short read throws without leaving the file open.
    sf_close(file);
    if (read != info.frames) {
        throw std::runtime_error(path + ": the file ends early");
    }
    // format is filled only on success, so a throw leaves the caller's struct as it was.
    format.rate_hz = info.samplerate;
    format.channels = info.channels;
    format.frames = info.frames;
    return samples;
}

// These instantiations are the only ones available to other files; any other T fails to link.
template std::vector<int16_t> read_sound_file<int16_t>(const std::string&, wav_format&);
template std::vector<float> read_sound_file<float>(const std::string&, wav_format&);
template std::vector<double> read_sound_file<double>(const std::string&, wav_format&);

wav_writer::wav_writer(const std::string& path, int rate_hz, int channels) : path_(path) {
    SF_INFO info{};
    info.samplerate = rate_hz;
    info.channels = channels;
    // The file is always 16-bit PCM; libsndfile converts whichever of the three sample types write
    // receives.
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file_ == nullptr) {
        throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    }
    // Without clipping, libsndfile wraps float samples beyond full scale around.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

// Closing finishes the WAV file through libsndfile.
wav_writer::~wav_writer() { sf_close(file_); }

template <typename T>
void wav_writer::write(const T* samples, int frames) {
    // Any count other than frames is treated as failure, and the message carries libsndfile's
    // error for this file.
    if (write_frames(file_, samples, frames) != frames) {
        throw std::runtime_error(path_ + ": " + sf_strerror(file_));
    }
}

template void wav_writer::write<int16_t>(const int16_t*, int);
template void wav_writer::write<float>(const float*, int);
template void wav_writer::write<double>(const double*, int);
