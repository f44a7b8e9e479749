#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The transmit bitrate of a Wi-Fi interface: the rate at which it sends to
// the access point it is associated with, in bits per second. Nothing when it
// is not associated, the kernel says no, or the reply lacks the rate.
class TWifiRate {
public:
    virtual ~TWifiRate() = default;
    virtual std::optional<std::uint64_t> TxBitrate(const std::string& interface) = 0;
};

// Asks the kernel's nl80211 over one generic netlink socket, opened at the
// first question and kept open; the family's id is looked up once per socket.
// A question costs a request and a reply or two, without waiting: the kernel
// answers a dump request before the send returns.
class TNl80211Rate : public TWifiRate {
public:
    TNl80211Rate() = default;
    TNl80211Rate(const TNl80211Rate&) = delete;
    TNl80211Rate& operator=(const TNl80211Rate&) = delete;
    ~TNl80211Rate() override;

    std::optional<std::uint64_t> TxBitrate(const std::string& interface) override;

private:
    bool Open();
    void Close();
    bool Send(std::uint16_t type, std::uint16_t flags, std::uint8_t command, const void* attributes,
              std::size_t length);

    int fd_ = -1;
    std::uint16_t family_ = 0;
    std::uint32_t seq_ = 0;
};
