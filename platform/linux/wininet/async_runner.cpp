#include "wininet/async_runner.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace wininet {

struct AsyncRunner::State {
  ~State() {
    if (wake_fd >= 0) close(wake_fd);
  }
  void Wake() {
    if (wake_fd >= 0) eventfd_write(wake_fd, 1);
  }

  struct Job {
    std::function<void()> run;  // the call and its completion
    int socket;                 // the descriptor it waits to read, -1 for none
  };

  int wake_fd = -1;       // eventfd: a job was queued, or the runner stops (made with the thread)
  std::mutex mutex;       // guards the fields below
  std::deque<Job> jobs;   // queued jobs, oldest first
  bool stopping = false;  // Stop was called: no more jobs are taken
  int watched = -1;       // the socket the idle runner waits on, -1 for none
  bool watching = false;  // the runner waits on `watched` now: a job for it needs no wake
  std::thread thread;     // the thread, once started
};

AsyncRunner::AsyncRunner() : state_(std::make_shared<State>()) {}

AsyncRunner::~AsyncRunner() { Stop(); }

bool AsyncRunner::Post(std::function<void()> job, int socket) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->stopping) return false;
  if (!state_->thread.joinable()) {
    // Most requests never go pending (a near server answers at once): the descriptor and
    // the thread are made for the first call that does.
    if (state_->wake_fd < 0) state_->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state_->wake_fd < 0) return false;
    try {
      state_->thread = std::thread(&AsyncRunner::Main, state_);
    } catch (const std::system_error&) {
      return false;
    }
  }
  const bool quiet = socket >= 0 && state_->watching && socket == state_->watched && state_->jobs.empty();
  state_->jobs.push_back(State::Job{std::move(job), socket});
  if (!quiet) state_->Wake();
  return true;
}

void AsyncRunner::Stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    state_->Wake();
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
    if (!state->jobs.empty()) {
      State::Job job = std::move(state->jobs.front());
      state->jobs.pop_front();
      lock.unlock();
      job.run();
      job.run = nullptr;  // what the job holds goes before the next wait
      lock.lock();
      state->watched = job.socket;
      continue;
    }
    if (state->stopping) return;
    // Idle: wait for a job, and on the watched socket if there is one.
    pollfd waits[2] = {{state->wake_fd, POLLIN, 0}, {state->watched, POLLIN, 0}};
    const bool watch = state->watched >= 0;
    state->watching = watch;
    lock.unlock();
    poll(waits, watch ? 2 : 1, watch ? kWatchMs : -1);
    if (waits[0].revents != 0) {
      eventfd_t count = 0;
      eventfd_read(state->wake_fd, &count);  // clears the wake
    }
    lock.lock();
    state->watching = false;
    // The socket's bytes (or its end, or a descriptor gone) with no job to take them:
    // the caller's next call finds them itself; watching on would only spin.
    if (watch && state->jobs.empty() && waits[1].revents != 0) state->watched = -1;
  }
}

}  // namespace wininet
