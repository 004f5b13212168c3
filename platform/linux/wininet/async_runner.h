// The background thread of an asynchronous request: it runs the calls that went pending
// (a send, a query or a read that has to wait for the network), one after another, and
// the completion callbacks they end with. Started on the first such call.
//
// A job may name the socket it waits to read. Once such a job has run, the idle runner
// waits on that socket as well as for new jobs, so that the next job for it is taken
// when the socket's bytes arrive, with no wake-up of its own: a stream read packet by
// packet then wakes the runner once per packet, not twice. Bytes that arrive while no job
// waits for them end the watch (the caller's next call finds them by itself) until
// another job for the socket has run. The watch wakes at least every kWatchMs, so a job
// posted to it starts within that however silent the socket is.
#pragma once

#include <functional>
#include <memory>

namespace wininet {

class AsyncRunner {
 public:
  static constexpr int kWatchMs = 1000;

  AsyncRunner();
  ~AsyncRunner();  // Stop()
  AsyncRunner(const AsyncRunner&) = delete;
  AsyncRunner& operator=(const AsyncRunner&) = delete;

  // Queues a job; false when the thread cannot be started or Stop has been called.
  // `socket`: the descriptor the job waits to read, -1 for none. A job that names one
  // must read what it waits for (the runner's watch would otherwise find the bytes still
  // there and end).
  bool Post(std::function<void()> job, int socket = -1);
  // Runs what is queued, ends the thread and waits for it. Called on the thread itself
  // (from a completion callback), it does not wait: the thread ends after that job.
  void Stop();

 private:
  struct State;
  static void Main(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;  // shared with the thread, which may outlive a Stop called on it
};

}  // namespace wininet
