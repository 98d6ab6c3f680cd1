// Fuzzes the standard descriptor decoder, every per-type decoder and the
// payload entry point.
#include <vector>

#include "decoders_fuzz_input.hpp"
#include "usb/descriptors.hpp"

namespace {

using korvane::UsbDescriptorNode;

// Configuration trees are at most configuration > interface > endpoint >
// companion deep; walks the tree without recursion.
void check_depth(const UsbDescriptorNode& root) {
    // The root counts as depth 1, so a companion under an endpoint sits at 4 and a child below it
    // aborts.
    std::vector<std::pair<const UsbDescriptorNode*, int>> stack{{&root, 1}};
    while (!stack.empty()) {
        // Copies the pair, since pop_back destroys the stack entry before node and depth are used.
        auto [node, depth] = stack.back();
        stack.pop_back();
        if (depth > 4 || node->fields.empty() || !node->id.empty()) std::abort();
        for (const auto& child : node->children)
            stack.emplace_back(&child, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = korvane::fuzz::split_input(data, size);
    const auto decoded = korvane::decode_transfer_payload(in.transfer, in.payload);
    if (decoded.descriptors.size() > 1 || decoded.events.size() > 1) std::abort();
    for (const auto& node : decoded.descriptors)
        check_depth(node);

    const auto& t = in.transfer;
    const auto p = in.payload;
    // Each decoder gets the same bytes whatever descriptor they hold; an empty result is accepted,
    // and only a returned node is checked. The list deduces one pointer type, so these functions
    // must share a signature.
    for (auto* decoder : {&korvane::decode_device_descriptor, &korvane::decode_configuration,
                          &korvane::decode_string_descriptor, &korvane::decode_interface_descriptor,
                          &korvane::decode_endpoint_descriptor, &korvane::decode_iad_descriptor,
                          &korvane::decode_bos_descriptor}) {
        if (auto node = decoder(t, p)) check_depth(*node);
    }
    // This result is checked unconditionally, so even an empty payload must give a node with a
    // field and no id.
    check_depth(korvane::decode_generic_descriptor(t, p, "k", "T"));
    return 0;
}
