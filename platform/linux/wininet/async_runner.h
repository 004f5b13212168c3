// The background thread of an asynchronous request: it runs the calls that went pending
// (a send, a query or a read that has to wait for the network), one after another, and
// the completion callbacks they end with. Started on the first such call.
#pragma once

#include <functional>
#include <memory>

namespace wininet {

class AsyncRunner {
 public:
  AsyncRunner();
  ~AsyncRunner();  // Stop()
  AsyncRunner(const AsyncRunner&) = delete;
  AsyncRunner& operator=(const AsyncRunner&) = delete;

  // Queues a job; false when the thread cannot be started or Stop has been called.
  bool Post(std::function<void()> job);
  // Runs what is queued, ends the thread and waits for it. Called on the thread itself
  // (from a completion callback), it does not wait: the thread ends after that job.
  void Stop();

 private:
  struct State;
  static void Main(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;  // shared with the thread, which may outlive a Stop called on it
};

}  // namespace wininet
