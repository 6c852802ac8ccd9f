#pragma once

#include <gio/gio.h>
#include <libsecret/secret.h>

#include "Platform/System/SharedLibraries.h"

namespace corvanel::platform {

// The functions that Keyring calls: libsecret's, and those of GIO, GObject and GLib beneath it.
#define CORVANEL_SECRET_FUNCTIONS(X)                                                                         \
    X(secret_service_get_type) X(secret_service_open_sync) X(secret_service_ensure_session_sync)             \
    X(secret_service_search_sync) X(secret_collection_for_alias_sync) X(secret_collection_get_locked)        \
    X(secret_item_create_sync) X(secret_item_delete_sync) X(secret_item_get_locked)                          \
    X(secret_item_get_secret) X(secret_item_set_secret_sync) X(secret_value_new) X(secret_value_get)         \
    X(secret_value_unref) X(g_dbus_proxy_get_connection) X(g_dbus_connection_set_exit_on_close)              \
    X(g_object_unref) X(g_error_free) X(g_quark_to_string) X(g_hash_table_new) X(g_hash_table_insert)        \
    X(g_hash_table_unref) X(g_str_hash) X(g_str_equal) X(g_list_free_full)

// libsecret, opened when the keyring is first used rather than when the process starts: it brings GIO and
// GObject, which nothing else the application links needs, and most launches never touch the keyring. The
// library opened is the one whose headers we build with; the GIO, GObject and GLib functions are found
// among the libraries it depends on, so they are the very ones it calls itself.
//
// Any thread. `shared` throws KeyringError when libsecret cannot be opened; a later call tries again.
struct SecretLibrary {
    CORVANEL_SECRET_FUNCTIONS(CORVANEL_FUNCTION_POINTER)

    static const SecretLibrary& shared();
};

} // namespace corvanel::platform
