// Scripts the host evaluates in running pages for events and the window list. Every text
// from outside (labels, event names, payloads) enters them as an escaped literal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace wenk::bridge {

// Sets __QUELM_METADATA__.__windows to these labels as {label} records.
std::string metadata_update_script(const std::vector<std::string>& labels);

// Drops the records whose label equals `label` from __QUELM_METADATA__.__windows.
std::string metadata_removal_script(std::string_view label);

// Calls the page's delivery function, when it has one, with {event, windowLabel, payload}.
// No source label gives windowLabel null; a null payload stands for "no payload".
std::string event_delivery_script(std::string_view event, const std::optional<std::string>& source,
                                  const nlohmann::json& payload);

// Adds {id, windowLabel, handler: window['_' + handler]} to the page's listener registry,
// creating the registry (no prototype) and the event's array as needed.
std::string listener_registration_script(std::string_view event, const std::optional<std::string>& window_label,
                                         std::uint32_t listener_id, std::uint64_t handler);

// Removes the first listener of `event` whose id is `listener_id` from the registry.
std::string listener_unregistration_script(std::string_view event, std::uint32_t listener_id);

}  // namespace wenk::bridge
