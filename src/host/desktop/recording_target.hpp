#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace quorvale {

// Where a recording goes: the one way any recording file (a WAV, a video) reaches the name
// the user gave. A file of the user's is never truncated or removed before the recording
// really begins: what is written before commit() goes to an anonymous file (one made with
// O_TMPFILE in the target's folder, or one in memory) that takes the target's place only
// then, so that a recording never committed leaves no trace however the program ends, a
// SIGKILL included. An existing file is replaced in one rename, keeping its permissions;
// where it may be written but not replaced (a folder the user cannot write, a sticky folder
// and another user's file) it is written in place instead. A symbolic link keeps pointing
// where it points, and a dangling one gets its target made. A FIFO or a device (a terminal,
// /dev/null) is written as it is, from the first byte.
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
    // How commit() brings the recording to the target's name.
    enum class Commit {
        nothing,           // a FIFO or a device, written as it is
        link_new,          // the anonymous file is linked at the target's name
        link_and_replace,  // linked at a short hidden name beside the target, then renamed over it
        copy_new,          // copied into a file made at the target's name
        copy_and_replace,  // copied into a file made beside the target, then renamed over it
        copy_in_place,     // copied into the target itself, which is then cut to its length
    };

    RecordingTarget(int descriptor, bool seekable, Commit how, std::string target_path, int target_descriptor = -1,
                    mode_t mode = 0);
    void take(RecordingTarget& other) noexcept;
    int link_at(const std::string& name) const;
    int copy_into(int destination) const;
    bool replace_with(const std::string& staged, std::string& error) const;
    bool become(int destination, std::string& error);

    int descriptor_ = -1;
    bool seekable_ = true;
    Commit how_ = Commit::nothing;
    bool committed_ = true;
    // The name the recording takes (symbolic links resolved).
    std::string target_path_;
    // The target, opened for writing in place (-1 otherwise).
    int target_descriptor_ = -1;
    // The permissions of a file made at commit().
    mode_t mode_ = 0;
};

}  // namespace quorvale
