/*
 * Spreads the rows of one image over the calling thread and a set of detached workers. par_rows
 * cuts the rows into consecutive blocks of equal size, the last perhaps shorter; the caller runs
 * block 0 and worker m runs block m. A job is published under mutex_ by raising generation_, and
 * the caller returns only when pending_ has dropped to zero. A row function must not start a split
 * job of its own, because the job lock is held until the outer job ends.
 */
#include "app/studio/par_rows.hpp"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quillex::studio {
namespace {

class Pool {
  public:
    Pool() {
        unsigned p = std::thread::hardware_concurrency();
        // hardware_concurrency may return 0 for "unknown", which counts as one processor and so
        // starts no workers.
        p = std::clamp(p == 0 ? 1u : p, 1u, 32u);
        for (unsigned m = 1; m < p; ++m) {
            try {
                std::thread worker([this, m] { work(m); });
                const std::string name = "studio-compose-" + std::to_string(m);
                pthread_setname_np(worker.native_handle(), name.c_str());
                worker.detach();
                ++started_;
            } catch (const std::system_error&) {
                // When the system refuses another thread, the pool goes on with those it has;
                // participants() reports the smaller number.
                break;
            }
        }
    }
    unsigned participants() const { return started_ + 1; }

    // u must be at least 2 and no more than participants(): pending_ counts u - 1 workers, and a
    // missing one would leave the wait below without an end.
    void run(std::uint32_t rows, std::uint32_t q, unsigned u,
             const std::function<void(std::uint32_t)>& row) {
        std::lock_guard job_lock(job_);
        {
            std::lock_guard lock(mutex_);
            row_ = &row;
            rows_ = rows;
            chunk_ = q;
            users_ = u;
            pending_ = u - 1;
            ++generation_;
        }
        wake_.notify_all();
        // The workers read `row` until they are done: the caller waits for
        // them even when its own rows fail.
        std::exception_ptr own;
        try {
            for (std::uint32_t y = 0; y < std::min(rows, q); ++y) row(y);
        } catch (...) {
            own = std::current_exception();
        }
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return pending_ == 0; });
        row_ = nullptr;
        // Clears the flag while the lock is held, so that this job's failure does not carry over
        // into the next.
        const bool worker_failed = std::exchange(failed_, false);
        lock.unlock();
        if (own) std::rethrow_exception(own);
        if (worker_failed) throw std::runtime_error("par_rows worker panicked");
    }

  private:
    void work(unsigned m) {
        std::uint64_t seen = 0;
        for (;;) {
            const std::function<void(std::uint32_t)>* row;
            std::uint32_t from, to;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return generation_ != seen; });
                seen = generation_;
                // A worker without a block must not touch pending_, which counts only workers 1 to
                // users_ - 1.
                if (m >= users_) continue;
                row = row_;
                from = std::min(rows_, m * chunk_);
                to = std::min(rows_, (m + 1) * chunk_);
            }
            bool failed = false;
            try {
                for (std::uint32_t y = from; y < to; ++y) (*row)(y);
            } catch (...) {
                // A row that throws on a worker must not end the process.
                failed = true;
            }
            std::lock_guard lock(mutex_);
            failed_ = failed_ || failed;
            if (--pending_ == 0) done_.notify_one();
        }
    }

    std::mutex job_;  // one job at a time in the process
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(std::uint32_t)>* row_ = nullptr;
    std::uint32_t rows_ = 0, chunk_ = 0;
    unsigned users_ = 0, pending_ = 0;
    bool failed_ = false;
    std::uint64_t generation_ = 0;
    unsigned started_ = 0;
};

Pool& pool() {
    static Pool* instance = new Pool();  // never destroyed: its threads outlive main
    return *instance;
}

}  // namespace

void par_rows(std::uint32_t rows, std::uint32_t width,
              const std::function<void(std::uint32_t)>& row) {
    // The product is taken in 64 bits so that it cannot wrap. A small job does not even create the
    // pool.
    const bool small = std::uint64_t(rows) * width < 4097;
    const unsigned p = small ? 1 : pool().participants();
    const unsigned n = std::min<unsigned>(rows, p);
    if (n < 2) {
        for (std::uint32_t y = 0; y < rows; ++y) row(y);
        return;
    }
    // Rounding up can leave fewer blocks than threads: 5 rows on 4 threads give q = 2 and k = 3,
    // so one worker sits out.
    const std::uint32_t q = (rows + n - 1) / n;
    const unsigned k = (rows + q - 1) / q;
    const unsigned u = std::min(n, k);
    if (u <= 1) {
        for (std::uint32_t y = 0; y < rows; ++y) row(y);
        return;
    }
    pool().run(rows, q, u, row);
}

}  // namespace quillex::studio
