/*
 * Formats a capture error as its message alone, without offset or record.
 */
#include "capture/pcap.hpp"

namespace korvane {

std::string format_pcap_error(const PcapError& error) { return error.message; }

}  // namespace korvane
