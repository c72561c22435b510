// Locales such as de_DE.UTF-8 for tests, made without any set-up of the machine.
#pragma once

#include <string>

namespace kav::testing {

// Makes a locale such as "de_DE.UTF-8" available without any system set-up: it is compiled
// with localedef into a temporary folder once per test process, and LOCPATH points there.
// Returns that folder, or an empty text when localedef or the locale sources are missing.
std::string generatedLocales(const std::string& name);

// Puts the whole C library of the test process into a locale, and back into "C" when it goes.
class ProcessLocale {
  public:
    explicit ProcessLocale(const std::string& name);
    ~ProcessLocale();
    ProcessLocale(const ProcessLocale&) = delete;
    ProcessLocale& operator=(const ProcessLocale&) = delete;
    // False when the locale could not be made or set; the test should skip.
    bool active() const { return active_; }

  private:
    bool active_ = false;
};

}  // namespace kav::testing
