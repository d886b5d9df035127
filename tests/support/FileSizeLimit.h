#pragma once

#include <sys/resource.h>
#include <csignal>

namespace orvik::test {

// While it lives, no file of this process may grow past `bytes`: a write beyond that fails as on a full disk
// (SIGXFSZ is ignored, so the write returns an error instead of ending the process). Proves that a failed
// write keeps the old file. Check ok() before trusting it.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        if (getrlimit(RLIMIT_FSIZE, &saved_) != 0) {
            return;
        }
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved_;
        small.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() {
        if (ok_) {
            setrlimit(RLIMIT_FSIZE, &saved_);
        }
        if (oldHandler_ != SIG_ERR) {
            std::signal(SIGXFSZ, oldHandler_);
        }
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = SIG_ERR;
    bool ok_ = false;
};

}  // namespace orvik::test
