#include "Platform/Keychain/Keyring.h"

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <memory>
#include <vector>

namespace corvanel::platform {
namespace {

struct ObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
template <class T> using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct ValueUnref {
    void operator()(SecretValue* value) const noexcept { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

struct HashTableUnref {
    void operator()(GHashTable* table) const noexcept { g_hash_table_unref(table); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

// Owns a GList of GObjects returned by a search.
struct ItemList {
    GList* items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

[[noreturn]] void raise(GError* error, KeyringError::Reason reason = KeyringError::Reason::other) {
    // Nobody owns the Secret Service's name on the bus: no keyring daemon runs.
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
        reason = KeyringError::Reason::noKeyring;
    KeyringError failure(g_quark_to_string(error->domain), error->code, error->message ? error->message : "");
    if (reason != KeyringError::Reason::other)
        failure = KeyringError(reason, failure.domain(), failure.code(), failure.message());
    g_error_free(error);
    throw failure;
}

[[noreturn]] void raiseLocked() {
    throw KeyringError(std::string(KeyringError::secretErrorDomain), KeyringError::lockedCode,
                       "The keyring that holds the item is locked");
}

// The table borrows the strings of `attributes`, which outlive it.
HashTablePtr attributeTable(const Keyring::Attributes& attributes) {
    HashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
    for (const auto& [name, value] : attributes)
        g_hash_table_insert(table.get(), const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str()));
    return table;
}

// A new proxy for every operation rather than libsecret's shared one, so that a keyring daemon that
// went away and came back is found again. It rides on GLib's shared session bus connection, which must
// not end the process when the bus closes (GLib's default): a closed connection is forgotten, and the
// next operation connects again.
GObjectPtr<::SecretService> openService() {
    GError* error = nullptr;
    GObjectPtr<::SecretService> service(
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr, &error));
    // No Secret Service answers on the session bus: there is no keyring to use.
    if (!service)
        raise(error, KeyringError::Reason::noKeyring);
    g_dbus_connection_set_exit_on_close(g_dbus_proxy_get_connection(G_DBUS_PROXY(service.get())), FALSE);
    // Secrets travel over an encrypted session when the service offers one.
    if (!secret_service_ensure_session_sync(service.get(), nullptr, &error))
        raise(error);
    return service;
}

ItemList search(::SecretService* service, const Keyring::Attributes& attributes, SecretSearchFlags flags) {
    auto table = attributeTable(attributes);
    GError* error = nullptr;
    ItemList list;
    // Without SECRET_SEARCH_UNLOCK locked items come back locked, and no prompt is shown.
    list.items = secret_service_search_sync(service, nullptr, table.get(), flags, nullptr, &error);
    if (error)
        raise(error);
    return list;
}

} // namespace

KeyringError::KeyringError(std::string domain, int code, std::string message)
    : KeyringError(domain == secretErrorDomain && code == lockedCode ? Reason::locked : Reason::other, domain, code,
                   std::move(message)) {}

KeyringError::KeyringError(Reason reason, std::string domain, int code, std::string message)
    : std::runtime_error(message), domain_(std::move(domain)), code_(code), message_(std::move(message)),
      reason_(reason) {}

std::optional<SecureBytes> Keyring::lookup(const Attributes& attributes) {
    auto service = openService();
    // A single-item search prefers an unlocked match over a locked one.
    auto list = search(service.get(), attributes, SECRET_SEARCH_LOAD_SECRETS);
    if (!list.items)
        return std::nullopt;
    auto* item = static_cast<SecretItem*>(list.items->data);
    if (secret_item_get_locked(item))
        raiseLocked();
    ValuePtr value(secret_item_get_secret(item));
    if (!value)
        return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return SecureBytes(reinterpret_cast<const std::uint8_t*>(bytes), reinterpret_cast<const std::uint8_t*>(bytes) + length);
}

void Keyring::store(const Attributes& attributes, std::string_view label, std::span<const std::uint8_t> secret) {
    auto service = openService();
    // libsecret copies the bytes into its own memory and wipes that copy when the value is freed.
    ValuePtr value(secret_value_new(reinterpret_cast<const gchar*>(secret.data()),
                                    static_cast<gssize>(secret.size()), "application/octet-stream"));
    GError* error = nullptr;

    // Update the item in place wherever it lives, so that a second save never leaves two items (and
    // the item keeps the label it was added with).
    auto existing = search(service.get(), attributes, SECRET_SEARCH_NONE);
    if (existing.items) {
        auto* item = static_cast<SecretItem*>(existing.items->data);
        if (secret_item_get_locked(item))
            raiseLocked();
        if (!secret_item_set_secret_sync(item, value.get(), nullptr, &error))
            raise(error);
        return;
    }

    GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    if (error)
        raise(error);
    if (!collection)
        throw KeyringError(KeyringError::Reason::noKeyring, std::string(KeyringError::secretErrorDomain),
                           3 /* no such object */, "There is no default keyring");
    // Adding to a locked keyring would make the service ask to unlock it.
    if (secret_collection_get_locked(collection.get()))
        raiseLocked();
    auto table = attributeTable(attributes);
    std::string labelText(label);
    GObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), nullptr, table.get(),
                                                        labelText.c_str(), value.get(),
                                                        SECRET_ITEM_CREATE_REPLACE, nullptr, &error));
    if (!item)
        raise(error);
}

void Keyring::remove(const Attributes& attributes) {
    auto service = openService();
    auto list = search(service.get(), attributes, SECRET_SEARCH_ALL);
    for (GList* node = list.items; node; node = node->next) {
        if (secret_item_get_locked(static_cast<SecretItem*>(node->data)))
            raiseLocked();
    }
    for (GList* node = list.items; node; node = node->next) {
        GError* error = nullptr;
        if (!secret_item_delete_sync(static_cast<SecretItem*>(node->data), nullptr, &error))
            raise(error);
    }
}

} // namespace corvanel::platform
