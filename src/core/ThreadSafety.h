// A mutex that clang's thread-safety analysis (-Wthread-safety) knows, and the annotations that say which
// mutex guards what. With other compilers the annotations are empty and the mutex is std::mutex.
//
//     Mutex mutex_;
//     std::deque<Job> jobs_ GUARDED_BY(mutex_);
//     void TakeLocked() REQUIRES(mutex_);
//
// A waiting thread uses std::condition_variable_any with a MutexLock, whose predicate is annotated too:
//     changed_.wait(lock, stop, [this]() REQUIRES(mutex_) { return !jobs_.empty(); });
#pragma once

#include <mutex>

#if defined(__clang__)
#define VELISARA_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VELISARA_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) VELISARA_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY VELISARA_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) VELISARA_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) VELISARA_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) VELISARA_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) VELISARA_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) VELISARA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) VELISARA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) VELISARA_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS VELISARA_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace velisara {

class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

private:
    std::mutex mutex_;
};

// Holds a mutex for its scope. A condition variable (std::condition_variable_any) may wait on it: the wait
// lets the mutex go and takes it again before it returns, so that the scope holds it throughout.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() RELEASE() { mutex_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    // Lets the mutex go for a while inside the scope, and takes it again.
    void Unlock() RELEASE() { mutex_.unlock(); }
    void Relock() ACQUIRE() { mutex_.lock(); }

    // For the condition variable only.
    void lock() NO_THREAD_SAFETY_ANALYSIS { mutex_.lock(); }
    void unlock() NO_THREAD_SAFETY_ANALYSIS { mutex_.unlock(); }

private:
    Mutex& mutex_;
};

} // namespace velisara
