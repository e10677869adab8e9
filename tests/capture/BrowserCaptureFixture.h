/*
 * Sets up scripted windows, an accessibility tree and a desktop, with one BrowserCapture over all
 * three. A test adds windows, hangs objects on them, calls Capture and then checks the shared
 * result, which the next Capture overwrites.
 */
#pragma once

#include "BrowserDesktopFake.h"
#include "capture/BrowserCapture.h"
#include "tests/support/platform/FakeAccessibility.h"
#include "tests/support/platform/FakeWindows.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velkin {

// A scripted desktop with one capture over it.
class BrowserCaptureFixture : public testing::Test {
protected:
    // A browser's top-level window, its process running `executable`.
    WindowId Browser(const char* executable, const char* className, const char* title) {
        // A fresh process id per call, from 100 up, so two windows made here do not share a
        // process.
        const std::uint32_t pid = nextPid_++;
        windows.AddProcess(pid, executable);
        return windows.AddTopLevel(pid, className, title);
    }
    WindowId Child(WindowId parent, const char* className, const char* text = "") {
        return windows.AddChild(parent, className, text);
    }
    bool Capture(WindowId window) { return capture.CaptureBrowser(window, result); }
    void ExpectResult(BrowserKind kind, int method, const std::string& title, const std::string& address) {
        EXPECT_EQ(result.kind, kind);
        EXPECT_EQ(result.method, method);
        EXPECT_EQ(result.title, title);
        EXPECT_EQ(result.address, address);
    }

    FakeWindows windows;
    FakeAccessibility accessibility;
    // Writes into the log of windows, so one list keeps window and input steps in order; windows
    // must be declared first.
    BrowserDesktopFake desktop{windows.Log()};
    BrowserCapture capture{windows, accessibility, desktop};
    GrabResult result;

private:
    std::uint32_t nextPid_ = 100;
};

} // namespace velkin
