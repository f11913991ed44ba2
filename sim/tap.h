// A second pseudo-terminal on which a listener hears the simulated bus: every byte that travels
// on it, once, in the order it travels (the host's requests and the devices' replies). What the
// listener writes goes nowhere. The bus never waits for the listener: bytes the terminal cannot
// take at once (nobody has read for a long while) are dropped.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quorlin {

class CPtyTap {
  public:
    CPtyTap() = default;
    ~CPtyTap();
    CPtyTap(const CPtyTap&) = delete;
    CPtyTap& operator=(const CPtyTap&) = delete;

    // False, with the reason, when no pseudo-terminal can be had.
    bool Open(std::string& error);
    std::string Path() const { return path_; }

    void Put(std::span<const std::uint8_t> bytes);

  private:
    int master_ = -1;
    std::string path_;
};

}  // namespace quorlin
