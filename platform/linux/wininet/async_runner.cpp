#include "wininet/async_runner.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace wininet {

struct AsyncRunner::State {
  std::mutex mutex;                        // guards the fields below
  std::condition_variable wake;            // a job was queued, or the runner stops
  std::deque<std::function<void()>> jobs;  // queued jobs, oldest first
  bool stopping = false;                   // Stop was called: no more jobs are taken
  std::thread thread;                      // the thread, once started
};

AsyncRunner::AsyncRunner() : state_(std::make_shared<State>()) {}

AsyncRunner::~AsyncRunner() { Stop(); }

bool AsyncRunner::Post(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->stopping) return false;
  if (!state_->thread.joinable()) {
    try {
      state_->thread = std::thread(&AsyncRunner::Main, state_);
    } catch (const std::system_error&) {
      return false;
    }
  }
  state_->jobs.push_back(std::move(job));
  state_->wake.notify_one();
  return true;
}

void AsyncRunner::Stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_one();
    thread = std::move(state_->thread);
  }
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();  // it holds the state and ends once the current job returns
  } else {
    thread.join();
  }
}

void AsyncRunner::Main(std::shared_ptr<State> state) {
  std::unique_lock<std::mutex> lock(state->mutex);
  for (;;) {
    state->wake.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
    if (state->jobs.empty()) return;  // stopping, nothing left
    std::function<void()> job = std::move(state->jobs.front());
    state->jobs.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // what the job holds goes before the next wait
    lock.lock();
  }
}

}  // namespace wininet
