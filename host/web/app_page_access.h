// Which documents may load the app's own pages. A page of the app scheme runs with the app's
// full access; an older page variant among them loads a script from a remote content host.
// So a document that is not the app's own may load no app page but the loader: otherwise a
// remote page could have a remote script run as a local page.
#pragma once

#include <string_view>

namespace wenk::web {

// Whether the document at `document_url` (empty: none yet, the host's own first load) may load
// `target_url` in a frame or a window. Targets outside the app scheme are not this rule's.
bool may_load_app_page(std::string_view document_url, std::string_view target_url);

}  // namespace wenk::web
