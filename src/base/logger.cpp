// The process-wide logger and its default sink (the logging exports are in
// core/logging_exports.cpp).
#include <cstdarg>
#include <ctime>
#include <iostream>
#include <sstream>

#include "base/log_sink_state.h"
#include "base/report.h"
#include "base/text_format.h"
#include "velmora.h"

static_assert(sizeof(std::atomic<bool>) == sizeof(bool) &&
                  sizeof(std::atomic<vlm_log_level>) == sizeof(vlm_log_level),
              "the logger's fields keep the sizes of the plain types");

namespace {

// Created once and never destroyed, like the logger: a line logged during process exit (from a
// static destructor of the host, say) must still find its sink.
vlm_logger_handler* default_log_handler() {
    static vlm_logger_handler* const handler = new vlm_logger_handler();
    return handler;
}

// Set while this thread runs the sink, and so holds logger_mutex.
thread_local bool sink_running = false;

// Marks the sink's run on this thread for its scope.
class sink_run {
public:
    sink_run() noexcept { sink_running = true; }
    ~sink_run() { sink_running = false; }
    sink_run(const sink_run&) = delete;
    sink_run& operator=(const sink_run&) = delete;
};

}  // namespace

bool velmora::running_log_sink() noexcept { return sink_running; }

vlm_logger_handler::~vlm_logger_handler() = default;

void vlm_logger_handler::handle(vlm_log_level level, const char* message) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char time_text[32] = {};
    std::strftime(time_text, sizeof time_text, "%a, %d.%m.%Y %H:%M:%S", &local);

    std::ostringstream line;
    line << "[Velmora] [" << time_text << "] [" << vlm_logger::to_string(level) << "]: " << message
         << "\n";
    std::cout << line.str();  // one insertion, so the line is written whole; never flushed
}

vlm_logger::vlm_logger() : handler(default_log_handler()), enabled(true), minimum_level(WARNING) {}

vlm_logger::~vlm_logger() = default;

vlm_logger* vlm_logger::get_logger() {
    static std::once_flag created;
    static vlm_logger* instance = nullptr;
    std::call_once(created, [] { instance = new vlm_logger(); });  // never deleted, on purpose
    return instance;
}

// A sink may call the three setters: its thread holds logger_mutex already, so they write without
// taking it (the mutex is not recursive). A sink's own log lines are dropped.
void vlm_logger::initialize(vlm_logger_handler* new_handler) {
    vlm_logger_handler* const installed =
        new_handler != nullptr ? new_handler : default_log_handler();
    if (sink_running) {
        handler = installed;
        return;
    }
    std::lock_guard<std::mutex> lock(logger_mutex);
    handler = installed;
}

void vlm_logger::log(vlm_log_level level, const char* format, ...) {
    const auto passes = [this](vlm_log_level candidate) {
        return enabled.load(std::memory_order_relaxed) &&
               static_cast<int32_t>(candidate) >=
                   static_cast<int32_t>(minimum_level.load(std::memory_order_relaxed));
    };
    // Silent calls (the audio path's, with logging off) never wait on the mutex; nor does a line
    // the sink logs itself, which this thread's lock would never let through.
    if (!passes(level) || sink_running) return;
    std::lock_guard<std::mutex> lock(logger_mutex);
    // Again under the lock: a switch-off that returned before this call took the lock holds.
    if (!passes(level)) return;
    // A line that cannot be made (memory exhausted) is dropped: logging never changes the result
    // of the call that logs, which has often made its change already.
    va_list arguments;
    va_start(arguments, format);
    std::string text;
    bool made = true;
    try {
        text = velmora::format_text(format, arguments);
    } catch (...) {
        made = false;
    }
    va_end(arguments);
    if (!made) return;
    // A host sink that throws (a full disk behind a stream with exceptions on, say) loses the
    // line, not the call that logged it: the exception would otherwise replace the call's own
    // result after its change was made, or leave a C function.
    try {
        const sink_run running;
        handler->handle(level, text.c_str());
    } catch (...) {
    }
}

std::string vlm_logger::to_string(vlm_log_level level) {
    switch (static_cast<int32_t>(level)) {
        case VERBOSE: return "VERBOSE";
        case DEBUG: return "DEBUG";
        case INFO: return "INFO";
        case WARNING: return "WARNING";
        default: return "ERROR";
    }
}

void vlm_logger::set_enabled(bool new_enabled) {
    std::unique_lock<std::mutex> lock(logger_mutex, std::defer_lock);
    if (!sink_running) lock.lock();
    enabled.store(new_enabled, std::memory_order_relaxed);
}

void vlm_logger::set_log_level(vlm_log_level level) {
    std::unique_lock<std::mutex> lock(logger_mutex, std::defer_lock);
    if (!sink_running) lock.lock();
    minimum_level.store(level, std::memory_order_relaxed);
}
