// The worker thread's command channel, driven from real threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "framework/worker_thread.h"

namespace {

constexpr DWORD kGenerousMs = 2000;  // "did not hang"
constexpr LONG kQuit = static_cast<LONG>(WorkerCommand::Exit);

// A worker whose body the test supplies; by default it answers every command with
// command + 1000 until it is told to exit.
class ScriptedWorker : public WorkerThread {
 public:
  using Body = std::function<DWORD(ScriptedWorker&)>;
  explicit ScriptedWorker(Body body = EchoUntilExit) : body_(std::move(body)) {}

  DWORD WorkerMain() override {
    runs_.fetch_add(1);
    return body_(*this);
  }

  static DWORD EchoUntilExit(ScriptedWorker& self) {
    for (;;) {
      LONG command = self.WaitCommand();
      self.AnswerCommand(command + 1000);
      if (command == kQuit) return 0;
    }
  }

  // Sends Exit and joins the thread.
  void Finish() {
    EXPECT_EQ(kQuit + 1000, SendCommand(kQuit));
    JoinWorker();
  }

  std::atomic<int> runs_{0};  // WorkerMain calls so far

 private:
  Body body_;  // what WorkerMain runs
};

TEST(WorkerThreadTest, SendCommandWithoutThreadFailsAtOnce) {
  ScriptedWorker worker;
  EXPECT_FALSE(worker.HasWorker());
  EXPECT_EQ(E_FAIL, worker.SendCommand(1));

  // The same after a thread has come and gone.
  ASSERT_TRUE(worker.StartWorker());
  worker.Finish();
  EXPECT_EQ(E_FAIL, worker.SendCommand(1));
  EXPECT_EQ(1, worker.runs_.load());
}

TEST(WorkerThreadTest, SecondStartIsRefusedWhileAThreadIsRecorded) {
  ScriptedWorker worker;
  ASSERT_TRUE(worker.StartWorker());
  EXPECT_FALSE(worker.StartWorker());
  EXPECT_EQ(1000 + 2, worker.SendCommand(2));
  worker.Finish();
  EXPECT_EQ(1, worker.runs_.load());

  // Once joined, a new thread may start.
  ASSERT_TRUE(worker.StartWorker());
  worker.Finish();
  EXPECT_EQ(2, worker.runs_.load());
}

// Set by a worker body as its last action; outlives the worker.
DWORD SignalAndEnd(platform::Event* ended) {
  ended->Set();
  return 0;
}

TEST(WorkerThreadTest, StartIsRefusedWhenTheRecordedThreadHasEnded) {
  platform::Event ended(platform::Event::Reset::Manual);
  ScriptedWorker worker([&](ScriptedWorker&) { return SignalAndEnd(&ended); });
  ASSERT_TRUE(worker.StartWorker());
  ASSERT_TRUE(ended.Wait(kGenerousMs));
  EXPECT_TRUE(worker.HasWorker());
  EXPECT_FALSE(worker.StartWorker());
  worker.JoinWorker();
  EXPECT_FALSE(worker.HasWorker());
  EXPECT_EQ(1, worker.runs_.load());
}

// What the worker saw while it looked at one posted command.
struct PeekRecord {
  bool before_any = true;    // PeekCommand before anything was posted
  LONG untouched = -1;       // its out value afterwards
  LONG first_peek = -1;      // the command reported by the first successful peek
  LONG second_peek = -1;     // by a second peek of the same command
  bool null_out = false;     // PeekCommand(nullptr) while posted
  LONG waited = -1;          // what WaitCommand returned afterwards
  bool after_answer = true;  // PeekCommand right after AnswerCommand
  bool null_after = true;    // PeekCommand(nullptr) right after AnswerCommand
};

TEST(WorkerThreadTest, PeekedCommandStaysPostedUntilAnswered) {
  PeekRecord seen;
  platform::Event go(platform::Event::Reset::Manual);
  platform::Event checked(platform::Event::Reset::Manual);  // the worker looked after its answer
  ScriptedWorker worker([&](ScriptedWorker& self) -> DWORD {
    seen.before_any = self.PeekCommand(&seen.untouched);
    go.Set();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
    while (!self.PeekCommand(&seen.first_peek)) {
      if (std::chrono::steady_clock::now() > deadline) return 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    self.PeekCommand(&seen.second_peek);
    seen.null_out = self.PeekCommand(nullptr);
    seen.waited = self.WaitCommand();
    self.AnswerCommand(S_FALSE);
    seen.after_answer = self.PeekCommand(nullptr);
    LONG ignored = -1;
    seen.null_after = self.PeekCommand(&ignored) || ignored != -1;
    checked.Set();
    return ScriptedWorker::EchoUntilExit(self);
  });
  ASSERT_TRUE(worker.StartWorker());
  ASSERT_TRUE(go.Wait(kGenerousMs));
  EXPECT_EQ(S_FALSE, worker.SendCommand(7));
  ASSERT_TRUE(checked.Wait(kGenerousMs));
  worker.Finish();

  EXPECT_FALSE(seen.before_any);
  EXPECT_EQ(-1, seen.untouched);
  EXPECT_EQ(7, seen.first_peek);
  EXPECT_EQ(7, seen.second_peek);
  EXPECT_TRUE(seen.null_out);
  EXPECT_EQ(7, seen.waited);
  EXPECT_FALSE(seen.after_answer);
  EXPECT_FALSE(seen.null_after);
}

TEST(WorkerThreadTest, ConcurrentSendersEachGetTheirOwnAnswer) {
  ScriptedWorker worker;
  ASSERT_TRUE(worker.StartWorker());
  constexpr int kRounds = 300;
  std::atomic<int> wrong{0};
  auto sender = [&](LONG base) {
    for (LONG i = 0; i < kRounds; ++i) {
      LONG command = base + i;
      if (worker.SendCommand(command) != command + 1000) wrong.fetch_add(1);
    }
  };
  std::thread a(sender, 10000), b(sender, 20000);
  a.join();
  b.join();
  EXPECT_EQ(0, wrong.load());
  worker.Finish();
}

TEST(WorkerThreadTest, JoinWorkerIsIdempotent) {
  ScriptedWorker worker;
  worker.JoinWorker();  // nothing recorded: nothing happens
  ASSERT_TRUE(worker.StartWorker());
  EXPECT_EQ(kQuit + 1000, worker.SendCommand(kQuit));
  worker.JoinWorker();
  worker.JoinWorker();
  EXPECT_FALSE(worker.HasWorker());
}

TEST(WorkerThreadTest, ConcurrentJoinsReleaseTheHandleOnce) {
  ScriptedWorker worker;
  ASSERT_TRUE(worker.StartWorker());
  EXPECT_EQ(kQuit + 1000, worker.SendCommand(kQuit));
  std::thread a([&] { worker.JoinWorker(); }), b([&] { worker.JoinWorker(); });
  a.join();
  b.join();
  EXPECT_FALSE(worker.HasWorker());
}

TEST(WorkerThreadTest, DestroyAfterTheThreadEndedByItselfDoesNotWait) {
  platform::Event ended(platform::Event::Reset::Manual);
  std::chrono::steady_clock::time_point started;
  {
    ScriptedWorker worker([&](ScriptedWorker&) { return SignalAndEnd(&ended); });
    ASSERT_TRUE(worker.StartWorker());
    ASSERT_TRUE(ended.Wait(kGenerousMs));
    started = std::chrono::steady_clock::now();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(kGenerousMs));
}

TEST(WorkerThreadTest, WorkerRunsInTheMultithreadedApartment) {
  HRESULT single_threaded = S_OK;
  HRESULT multithreaded = E_FAIL;
  ScriptedWorker worker([&](ScriptedWorker&) -> DWORD {
    single_threaded = CoInitialize(nullptr);
    multithreaded = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(multithreaded)) CoUninitialize();
    return 0;
  });
  ASSERT_TRUE(worker.StartWorker());
  worker.JoinWorker();
  EXPECT_EQ(RPC_E_CHANGED_MODE, single_threaded);
  EXPECT_EQ(S_FALSE, multithreaded);  // already initialised by the start routine
}

// A worker that blocks until it is told to exit, however long that takes.
DWORD BlockUntilExit(ScriptedWorker& self, platform::Event* inside) {
  inside->Set();
  while (self.WaitCommand() != kQuit) self.AnswerCommand(S_OK);
  self.AnswerCommand(S_OK);
  return 0;
}

TEST(WorkerThreadDeathTest, DestroyWhileTheThreadStillRunsAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        platform::Event inside(platform::Event::Reset::Manual);
        ScriptedWorker worker([&](ScriptedWorker& self) { return BlockUntilExit(self, &inside); });
        worker.StartWorker();
        inside.Wait(kGenerousMs);
      },
      "still inside WorkerMain");
}

TEST(WorkerThreadDeathTest, DestroyFromTheWorkerThreadAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        platform::Event started(platform::Event::Reset::Manual);  // StartWorker has returned
        auto* worker = new ScriptedWorker([&](ScriptedWorker& self) -> DWORD {
          started.Wait(kGenerousMs);
          delete &self;
          return 0;
        });
        worker->StartWorker();
        started.Set();
        std::this_thread::sleep_for(std::chrono::milliseconds(kGenerousMs));
      },
      "is the one destroying it");
}

}  // namespace
