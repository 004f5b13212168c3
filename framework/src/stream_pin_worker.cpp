// The stream pin's worker thread: the command loop and the buffer loop.
#include "framework/source_filter_base.h"
#include "framework/stream_pin_base.h"

namespace {

bool StartsTheWorker(LONG command) {
  return command == static_cast<LONG>(WorkerCommand::Init) ||
         command == static_cast<LONG>(WorkerCommand::Start);
}

}  // namespace

DWORD StreamPinBase::WorkerMain() {
  LONG command;
  while (!StartsTheWorker(command = WaitCommand())) AnswerCommand(E_UNEXPECTED);

  HRESULT hr = OnWorkerStart();
  if (FAILED(hr)) {
    OnWorkerExit();
    AnswerCommand(hr);
    return 1;
  }
  InterlockedExchange(&in_command_loop_, 1);
  AnswerCommand(S_OK);
  // Start is Init and then Pause: the run begins at once.
  if (command == static_cast<LONG>(WorkerCommand::Start)) RunBufferLoop();

  do {
    command = WaitCommand();
    switch (static_cast<WorkerCommand>(command)) {
      case WorkerCommand::Pause:
      case WorkerCommand::Run:
        AnswerCommand(S_OK);
        RunBufferLoop();
        break;
      case WorkerCommand::Stop:
        AnswerCommand(S_OK);
        break;
      case WorkerCommand::Exit:
        // Cleared before the answer, so that nobody sends to a thread that is leaving.
        InterlockedExchange(&in_command_loop_, 0);
        AnswerCommand(S_OK);
        break;
      default:
        AnswerCommand(E_NOTIMPL);
        break;
    }
  } while (command != static_cast<LONG>(WorkerCommand::Exit));

  return FAILED(OnWorkerExit()) ? 1 : 0;
}

HRESULT StreamPinBase::RunBufferLoop() {
  OnStreamingStart();
  for (;;) {
    LONG command;
    if (PeekCommand(&command)) {
      switch (static_cast<WorkerCommand>(command)) {
        case WorkerCommand::Pause:
        case WorkerCommand::Run:
          AnswerCommand(S_OK);
          break;
        case WorkerCommand::Stop:
          // Left posted: the command loop takes and answers it.
          return S_FALSE;
        default:
          AnswerCommand(E_UNEXPECTED);
          break;
      }
      continue;
    }

    IMediaSample* sample = nullptr;
    if (FAILED(GetEmptySample(&sample, nullptr, nullptr, 0))) {
      // Decommitted or failing: wait a little and look for a command again.
      Sleep(1);
      continue;
    }

    const FillResult filled = FillSample(sample);
    if (filled.kind() == FillResult::Kind::kSample) {
      HRESULT delivered = DeliverSample(sample);
      sample->Release();
      // A downstream pin that wants no more ends the loop quietly.
      if (delivered != S_OK) return S_OK;
      continue;
    }
    sample->Release();
    switch (filled.kind()) {
      case FillResult::Kind::kInterrupted:
        // Cut short by a stop: the data is not over, so no end-of-stream; the stop
        // command follows and the command loop takes it.
        return S_FALSE;
      case FillResult::Kind::kEnd:
        SendEndOfStream();
        return S_OK;
      default:
        SendEndOfStream();
        source_filter_->PostEvent(EC_ERRORABORT, static_cast<LONG_PTR>(filled.failure()), 0);
        return filled.failure();
    }
  }
}
