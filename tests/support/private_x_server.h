// An X server (Xvfb) of the test's own, for tests that send real pointer and key events: the
// events cannot reach another test's windows or a developer's desktop, and another test's
// windows cannot take them. It listens on an abstract local socket only (no files), picks a
// free display number itself, and DISPLAY names it while the object lives. Switch the window
// layer to another backend before it ends: the server goes with it.
#pragma once

#include <sys/types.h>

#include <string>

class PrivateXServer {
 public:
  // Starts the server, its screen width x height pixels (24 bits), and points DISPLAY at it.
  explicit PrivateXServer(int width = 1280, int height = 1024);
  ~PrivateXServer();  // stops it and restores DISPLAY
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  // Whether the server is up; why not otherwise.
  bool Ok() const { return !display_.empty(); }
  const std::string& Error() const { return error_; }
  // The server's process, for a test that ends it as a display goes away (the object still
  // reaps it); -1 when it did not start.
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
  bool hadDisplay_ = false;
  std::string savedDisplay_;
};
