/*
 * Keeps one token in the desktop's Secret Service through libsecret. Loading, saving and erasing
 * pass the same schema and the same two attribute values, so they address the same item; changing
 * any of these would leave a stored token unfound. The calls are synchronous, and the object holds
 * no state between them.
 */
#include "achievements/credential_store.h"

#include <libsecret/secret.h>

namespace brisklane::achievements {
namespace {

const SecretSchema* token_schema()
{
    // The entry with a null name ends the attribute list.
    static const SecretSchema schema = {
        "com.brisklane.app.DeviceToken",
        SECRET_SCHEMA_NONE,
        {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

constexpr const char* kApplication = "com.brisklane.app";
constexpr const char* kKey = "device-token";

// Takes ownership of `error`, so the message is copied before the free. The fallback text covers a
// null error, as when a store call returns false without setting one.
std::string take_error(GError* error)
{
    std::string text = error && error->message ? error->message : "credential store failed";
    if (error)
        g_error_free(error);
    return text;
}

class SecretServiceStore final : public CredentialStore {
public:
    std::expected<std::optional<std::string>, std::string> load() override
    {
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(token_schema(), nullptr, &error, "application", kApplication,
                                                    "key", kKey, nullptr);
        if (error)
            return std::unexpected(take_error(error));
        // No error and no secret means that nothing is stored, which is an empty result and not a
        // failure.
        if (!secret)
            return std::optional<std::string>();
        std::string token(secret);
        secret_password_free(secret);
        return std::optional<std::string>(std::move(token));
    }

    std::expected<void, std::string> save(const std::string& token) override
    {
        GError* error = nullptr;
        const gboolean stored = secret_password_store_sync(token_schema(), SECRET_COLLECTION_DEFAULT,
            "Brisklane device token", token.c_str(), nullptr, &error, "application", kApplication, "key", kKey, nullptr);
        if (error || !stored)
            return std::unexpected(take_error(error));
        return {};
    }

    std::expected<void, std::string> erase() override
    {
        GError* error = nullptr;
        // The returned flag is ignored because false without an error means nothing matched, so
        // erasing an absent token succeeds.
        secret_password_clear_sync(token_schema(), nullptr, &error, "application", kApplication, "key", kKey, nullptr);
        if (error)
            return std::unexpected(take_error(error));
        return {};
    }
};

}  // namespace

std::unique_ptr<CredentialStore> make_secret_service_store()
{
    return std::make_unique<SecretServiceStore>();
}

}  // namespace brisklane::achievements
