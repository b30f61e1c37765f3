/*
 * Keeps secrets as Secret Service items found by their `target` attribute, using libsecret's
 * blocking calls. Every operation checks its arguments, connects anew, and then searches or
 * stores. A locked item or collection is answered as NotAccessible instead of being unlocked.
 * Small owner types release the GLib objects on every early return, while secret values are
 * released by hand.
 */
#include "platform/credentials/secret_service_store.h"

#include <memory>
#include <string>

#include <libsecret/secret.h>

#include "platform/credentials/credential_checks.h"
#include "platform/glib_error.h"

namespace tovik::platform::credentials {

namespace {

constexpr const char* no_service_text =
    "The system credential store is not accessible. Start a Secret Service provider such as "
    "GNOME Keyring and try again.";
constexpr const char* locked_text =
    "The system credential store is not accessible. Unlock it and try again.";

// Static, so the returned pointer stays valid for the whole run. The entry with the null name ends
// the attribute list. With SECRET_SCHEMA_NONE the schema's name takes part in matching, so
// renaming it would hide the items already stored.
const SecretSchema* tovik_schema() {
    static const SecretSchema schema = {
        "app.tovik.desktop.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &schema;
}

std::unexpected<CredentialFailure> failure(CredentialFailureKind kind, std::string message) {
    return std::unexpected(CredentialFailure{kind, std::move(message)});
}

// A failure to reach the service, or a locked item, is "not accessible"; anything else
// carries the service's own text.
std::unexpected<CredentialFailure> failure_from(const GError* error) {
    if (error != nullptr) {
        // The domain is compared along with the code, because GLib error codes are only unique
        // within their domain.
        if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
            return failure(CredentialFailureKind::NotAccessible, locked_text);
        if (error->domain == G_DBUS_ERROR)
            return failure(CredentialFailureKind::NotAccessible, no_service_text);
        if (error->domain == G_IO_ERROR &&
            (error->code == G_IO_ERROR_CLOSED || error->code == G_IO_ERROR_CONNECTION_CLOSED ||
             error->code == G_IO_ERROR_BROKEN_PIPE || error->code == G_IO_ERROR_TIMED_OUT ||
             error->code == G_IO_ERROR_NOT_CONNECTED))
            return failure(CredentialFailureKind::NotAccessible, no_service_text);
    }
    return failure(CredentialFailureKind::Other, message_from(error));
}

// `unique_ptr` skips its deleter for null, so `g_object_unref` is not called on a missing object.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using CollectionPtr = std::unique_ptr<SecretCollection, GObjectUnref>;

// Owns the list nodes and one reference to each item. Copying is deleted because two owners would
// release both twice.
struct ItemList {
    GList* items = nullptr;
    ItemList() = default;
    ItemList(const ItemList&) = delete;
    ItemList& operator=(const ItemList&) = delete;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

// Holds the attribute table for the length of a call; the null argument ends the variable argument
// list.
struct AttributesPtr {
    GHashTable* table;
    explicit AttributesPtr(const std::string& target)
        : table(secret_attributes_build(tovik_schema(), "target", target.c_str(), nullptr)) {}
    AttributesPtr(const AttributesPtr&) = delete;
    AttributesPtr& operator=(const AttributesPtr&) = delete;
    ~AttributesPtr() { g_hash_table_unref(table); }
};

// The password convenience API of libsecret may pick its file backend (inside a
// sandbox, or when SECRET_BACKEND says so); talking to the service object directly
// keeps secrets in the Secret Service or nowhere.
CredentialResult<ServicePtr> connect() {
    GErrorHolder error;
    SecretService* service =
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out());
    if (service == nullptr)
        return failure(CredentialFailureKind::NotAccessible, no_service_text);
    return ServicePtr(service);
}

// All items stored under the target, locked ones included; nothing is unlocked, since
// unlocking may show a prompt and wait for the user.
CredentialResult<> search(SecretService* service, const std::string& target,
                          SecretSearchFlags flags, ItemList& found) {
    AttributesPtr attributes(target);
    GErrorHolder error;
    // An empty result is a null list too, so failure is told by the error and not by the list.
    // Callers treat null items after success as no entry.
    found.items = secret_service_search_sync(service, tovik_schema(), attributes.table, flags,
                                             nullptr, error.out());
    if (error.error != nullptr)
        return failure_from(error.error);
    return {};
}

}  // namespace

CredentialResult<std::string> SecretServiceStore::read(std::string_view target_view) {
    if (auto checked = check_target(target_view); !checked)
        return std::unexpected(checked.error());
    std::string target(target_view);
    auto service = connect();
    if (!service)
        return std::unexpected(service.error());
    ItemList found;
    // Without SECRET_SEARCH_ALL the search returns at most one item, which is why only the head of
    // the list is read.
    if (auto searched = search(service->get(), target, SECRET_SEARCH_LOAD_SECRETS, found);
        !searched)
        return std::unexpected(searched.error());
    if (found.items == nullptr)
        return std::unexpected(no_entry_failure(target));
    auto* item = static_cast<SecretItem*>(found.items->data);
    if (secret_item_get_locked(item))
        return failure(CredentialFailureKind::NotAccessible, locked_text);
    SecretValue* value = secret_item_get_secret(item);
    if (value == nullptr)
        return failure(CredentialFailureKind::NotAccessible, locked_text);
    gsize length = 0;
    // The bytes belong to `value`, so they are copied before it is released. Using the reported
    // length keeps NUL characters inside a secret.
    const gchar* bytes = secret_value_get(value, &length);
    std::string secret(bytes, length);
    secret_value_unref(value);
    return secret;
}

CredentialResult<> SecretServiceStore::write(std::string_view target_view,
                                             std::string_view secret) {
    if (auto checked = check_target(target_view); !checked)
        return checked;
    if (auto checked = check_secret(secret); !checked)
        return checked;
    std::string target(target_view);
    auto service = connect();
    if (!service)
        return std::unexpected(service.error());

    // Storing into a locked collection would ask the user to unlock it and wait.
    GErrorHolder alias_error;
    CollectionPtr collection(secret_collection_for_alias_sync(
        service->get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr,
        alias_error.out()));
    if (alias_error.error != nullptr)
        return failure_from(alias_error.error);
    // A missing default collection comes back as null without an error and gets the same answer as
    // a locked one.
    if (!collection || secret_collection_get_locked(collection.get()))
        return failure(CredentialFailureKind::NotAccessible, locked_text);

    AttributesPtr attributes(target);
    std::string label = "Tovik: " + target;
    // The size is passed because a view need not end in NUL. A negative length would mean
    // NUL-terminated text, which the limit in `check_secret` rules out.
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()),
                                          "text/plain");
    GErrorHolder error;
    // An item in the collection with the same attributes is updated, which makes a second write
    // replace the first.
    gboolean stored = secret_service_store_sync(service->get(), tovik_schema(),
                                                attributes.table, SECRET_COLLECTION_DEFAULT,
                                                label.c_str(), value, nullptr, error.out());
    // Released before the result is examined, so success and failure both free it.
    secret_value_unref(value);
    if (!stored)
        return failure_from(error.error);
    return {};
}

CredentialResult<> SecretServiceStore::remove(std::string_view target_view) {
    if (auto checked = check_target(target_view); !checked)
        return checked;
    std::string target(target_view);
    auto service = connect();
    if (!service)
        return std::unexpected(service.error());
    ItemList found;
    // Asks for every match, since several items may carry the same target; deleting just one would
    // leave the secret readable.
    if (auto searched = search(service->get(), target, SECRET_SEARCH_ALL, found); !searched)
        return searched;
    if (found.items == nullptr)
        return std::unexpected(no_entry_failure(target));
    // A separate pass comes before any deletion, so a locked item found here refuses the removal
    // while all the items are still in place.
    for (GList* node = found.items; node != nullptr; node = node->next) {
        if (secret_item_get_locked(static_cast<SecretItem*>(node->data)))
            return failure(CredentialFailureKind::NotAccessible, locked_text);
    }
    for (GList* node = found.items; node != nullptr; node = node->next) {
        // A fresh holder for each item, since GLib expects an unset error at the start of a call.
        // The loop stops at the first failure, and items deleted before it stay deleted.
        GErrorHolder error;
        if (!secret_item_delete_sync(static_cast<SecretItem*>(node->data), nullptr,
                                     error.out()))
            return failure_from(error.error);
    }
    return {};
}

}  // namespace tovik::platform::credentials
