// The app's asynchronous runtime: a pool for command tasks and a blocking
// pool for slow work. Both grow on demand (a task that waits for a blocking
// job never starves the job of a thread) and let idle threads go.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

namespace quillex::runtime {

class TaskPool {
  public:
    // `thread_name` is given to every worker (Linux keeps 15 characters).
    TaskPool(std::string thread_name, std::size_t max_threads,
             std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
    ~TaskPool();  // waits for queued and running work
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues `work`; nothing waits for it.
    void spawn(std::function<void()> work);

    // Queues `work` and gives a future of its result.
    template <class F>
    auto submit(F&& work) -> std::future<std::invoke_result_t<F&>> {
        using T = std::invoke_result_t<F&>;
        auto task = std::make_shared<std::packaged_task<T()>>(std::forward<F>(work));
        auto future = task->get_future();
        spawn([task] { (*task)(); });
        return future;
    }

    std::size_t thread_count() const;

    // Waits until nothing is queued and no worker runs a task; false when
    // `timeout` passed first. Work queued meanwhile is waited for too.
    bool wait_idle(std::chrono::milliseconds timeout);

  private:
    void worker();

    const std::string name_;
    const std::size_t max_threads_;
    const std::chrono::milliseconds idle_timeout_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable all_gone_;
    std::condition_variable settled_;
    std::deque<std::function<void()>> queue_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace quillex::runtime
