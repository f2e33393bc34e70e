// The Event module: pages subscribe to, unsubscribe from and emit named events.
#pragma once

#include "bridge/event_hub.h"
#include "bridge/router.h"

namespace wenk::modules::event {

// Registers the module `Event` with the router. `hub` must outlive the router.
void register_event_module(bridge::Router& router, bridge::EventHub& hub);

}  // namespace wenk::modules::event
