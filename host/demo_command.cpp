// inetsrc demo: the whole road with no setup. Registers the filter library in a
// registry of this run's own (where the system has none, as Windows, it creates the
// filter straight from the library instead, and registers nothing), serves the bundled
// Ogg sample on a loopback port, fetches it through the graph into a temporary file,
// shows what the filter learned, checks that the bytes arrived unchanged and are Ogg
// Vorbis, and says what to run next.
#include <cstdio>
#include <cstring>
#include <vector>

#include "com_session.h"
#include "commands.h"
#include "demo_sample.h"
#include "demo_server.h"
#include "exit_codes.h"
#include "fetch.h"
#include "filter_library.h"
#include "ogg_check.h"
#include "platform/console.h"
#include "platform/files.h"
#include "text.h"

namespace {

// The file's bytes; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes) {
  bytes->clear();
  std::string error;
  std::FILE* file = platform::OpenForReading(path, &error);
  if (file == nullptr) return false;
  unsigned char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes->insert(bytes->end(), buffer, buffer + n);
  bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

// Everything the demo sets up, taken down in reverse order.
struct DemoRun {
  ~DemoRun() {
    if (!output.empty()) platform::RemoveFile(output);
    server.Stop();
    platform::DiscardTemporaryRegistry();
  }
  DemoServer server;          // serves the sample
  std::string output;         // the temporary file the fetch writes, or empty
  bool own_registry = false;  // registrations go to a registry of this run's own
};

int RunDemoSteps(DemoRun* run, const std::string& program) {
  const std::string library = FindFilterLibrary();
  if (library.empty()) {
    PrintError("cannot find the filter library next to inetsrc; build it first");
    return kExitFailure;
  }
  std::string error;
  if (run->own_registry) {
    HRESULT hr = CallLibraryEntry(library, "DllRegisterServer", &error);
    if (FAILED(hr)) {
      PrintError(error);
      return kExitFailure;
    }
    std::printf("registered %s in a temporary registry, for this demo only (removed when it ends)\n",
                library.c_str());
  } else {
    std::printf("using %s directly, without registering it (the system's registry is not touched)\n",
                library.c_str());
  }

  if (!run->server.Start("/sample.ogg", kDemoSample, kDemoSampleSize, "audio/ogg", &error)) {
    PrintError(error);
    return kExitFailure;
  }
  std::printf("serving the bundled Ogg Vorbis sample (%zu bytes) at %s\n", kDemoSampleSize,
              run->server.Url().c_str());

  run->output = platform::CreateTemporaryFile("inetsrc-demo-");
  if (run->output.empty()) {
    PrintError("cannot create a temporary file");
    return kExitFailure;
  }
  FetchRequest request;
  request.url = run->server.Url();
  request.output = run->output;
  request.show_progress = platform::IsTerminal(platform::StandardStream::kError);
  if (!run->own_registry) request.library = library;
  std::fflush(stdout);
  FetchOutcome outcome = Fetch(request);
  if (outcome.exit_code != kExitSuccess) {
    PrintError(outcome.message);
    return outcome.exit_code;
  }
  std::printf("fetched through the filter graph: %s\n", SummaryText(outcome.facts).c_str());
  std::printf("content type the filter recognised: %s\n",
              outcome.facts.content_type.empty() ? "none" : outcome.facts.content_type.c_str());
  std::printf("length of the first Ogg page's header: %ld bytes\n",
              static_cast<long>(outcome.facts.header_length));

  std::vector<unsigned char> written;
  if (!ReadWholeFile(run->output, &written)) {
    PrintError("cannot read back " + run->output);
    return kExitFailure;
  }
  bool same =
      written.size() == kDemoSampleSize && std::memcmp(written.data(), kDemoSample, kDemoSampleSize) == 0;
  if (!same) {
    std::printf("the written file differs from the sample (%zu bytes written, %zu expected)\n",
                written.size(), kDemoSampleSize);
    return kExitFailure;
  }
  std::printf("the written file matches the sample byte for byte\n");
  OggVorbisFacts facts;
  if (!CheckOggVorbis(run->output, &facts, &error)) {
    std::printf("the written file does not decode: %s\n", error.c_str());
    return kExitFailure;
  }
  std::printf("it %s: %d channel%s, %ld Hz, %.2f s\n", OggCheckDescription(), facts.channels,
              facts.channels == 1 ? "" : "s", facts.rate, facts.seconds);
  std::printf(
      "\n%s; to use the filter, register it for good and fetch:\n"
      "  %s register\n"
      "  %s get URL -o FILE\n",
      run->own_registry ? "the demo's registration is gone when it ends" : "the demo registered nothing",
      program.c_str(), program.c_str());
  return kExitSuccess;
}

}  // namespace

int RunDemo(const std::string& program) {
  // Before anything is registered: a build without the server has no demo to show.
  std::string why;
  if (!DemoServer::Available(&why)) {
    PrintError("the demo is not available: " + why + "; nothing was registered. Run " + program +
               " register, then " + program + " get URL -o FILE");
    return kExitFailure;
  }
  // Before the first registry call: this run's registrations go to a store of its own,
  // where the system can give it one.
  DemoRun run;
  run.own_registry = platform::UseTemporaryRegistry();
  platform::InstallInterruptHandler();
  ComSession com;
  if (FAILED(com.Result())) {
    PrintError("cannot initialise COM: " + ErrorText(com.Result()));
    return kExitFailure;
  }
  return RunDemoSteps(&run, program);
}
