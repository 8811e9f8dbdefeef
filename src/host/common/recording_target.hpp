#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quorvale {

// Where a recording goes: the one way any recording file (a WAV, a video) reaches the name
// the user gave. A file of the user's is never truncated or removed before the recording
// really begins: what is written before commit() goes to a file of its own, which takes the
// target's place only then. A recording that is never committed leaves no trace. A FIFO or
// a device (a terminal, /dev/null) is written as it is, from the first byte.
//
// The recording's writer writes to descriptor() from the first byte, committed or not; the
// descriptor's number stays the same through commit(). Everything that can be refused is
// refused by open(), before anything else starts.
class RecordingTarget {
public:
    // Between looks for the reader of a FIFO that has none yet: waits a little and says
    // whether to go on waiting (false when the program is asked to end meanwhile).
    using KeepWaiting = std::function<bool()>;

    // Opens the target, or prepares the file that will take its place. On failure nothing,
    // with the reason in `error` (empty when a wait for a FIFO's reader was given up).
    static std::optional<RecordingTarget> open(const std::string& path, std::string& error,
                                               const KeepWaiting& keep_waiting = {});

    RecordingTarget(RecordingTarget&& other) noexcept;
    RecordingTarget& operator=(RecordingTarget&& other) noexcept;
    RecordingTarget(const RecordingTarget&) = delete;
    RecordingTarget& operator=(const RecordingTarget&) = delete;
    // Closes the descriptor; a target never committed is abandoned.
    ~RecordingTarget();

    // Where the recording is written (-1 once closed).
    int descriptor() const { return descriptor_; }
    // Whether the descriptor can be rewound (a file, a block device), so that a header may
    // be brought up to date.
    bool seekable() const { return seekable_; }
    // The recording has begun: what was written takes the target's name (nothing to do for
    // a FIFO or a device). False, with the reason in `error`, when it cannot; the target is
    // then as it was. No write to descriptor() may run during the call.
    bool commit(std::string& error);
    bool committed() const { return committed_; }
    // Closes the descriptor: 0, or the errno of a close that failed. Before commit() the
    // recording is abandoned: the target is as it was and nothing is left behind.
    int close();

private:
    RecordingTarget(int descriptor, bool seekable, std::string staged_path, std::string target_path);
    void take(RecordingTarget& other) noexcept;

    int descriptor_ = -1;
    bool seekable_ = true;
    bool committed_ = false;
    // The staged file's name while it waits for commit(); empty for a FIFO or a device.
    std::string staged_path_;
    std::string target_path_;
};

}  // namespace quorvale
