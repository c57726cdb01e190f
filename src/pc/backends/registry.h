// The one place that makes a backend by name: a table of names and factories.
// A new backend is a class that implements pc::Backend (pc/backend.h) and one
// row in its build's table. Each factory takes what it needs from BackendSettings.
#pragma once

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "pc/backend.h"
#include "pc/backends/headless.h"
#include "pc/backends/sdl_backend.h"
#include "pc/key_source.h"

namespace rsvp::pc {

struct BackendSettings {
  // headless: keys from `key_source` when set (a simulated participant), else
  // from the key script `keys`, open for reading; neither is owned.
  std::FILE* keys = nullptr;
  KeySource* key_source = nullptr;
  SnapshotDirectory snapshots;  // headless: fd -1 for no snapshots
  SdlOptions window;            // window
};

using BackendFactory = std::unique_ptr<Backend> (*)(const BackendSettings& settings);

struct BackendEntry {
  const char* name;
  const char* summary;
  BackendFactory make;
};

// Every backend of this build, by name: "headless" and "window" natively
// (native_rows.cpp), "headless" and "browser" in the web build
// (browser_rows.cpp).
std::span<const BackendEntry> backend_registry();

// The backend that shows the run to a participant: "window" natively,
// "browser" in the web build.
extern const char* const participant_backend;

// The headless backend, a row of every build's table.
std::unique_ptr<Backend> make_headless_backend(const BackendSettings& settings);

// The backend named `name`. Throws std::invalid_argument naming the known
// backends for a name that is none of them, and whatever the backend's own
// making throws (no usable display: std::runtime_error).
std::unique_ptr<Backend> make_backend(std::string_view name, const BackendSettings& settings);

}  // namespace rsvp::pc
