#include "records/ai/ai_provider_configuration.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<AiProviderConfigurationView>) {
    using R = AiProviderConfigurationView;
    static const RecordSpec spec = make_record_spec(
        "AiProviderConfigurationView",
        {
            required<&R::id>("id"),
            required<&R::provider_id>("providerId"),
            required<&R::display_name>("displayName"),
            required<&R::status>("status"),
            required<&R::base_url>("baseUrl"),
            optional<&R::general_model>("generalModel"),
            required<&R::capability_defaults>("capabilityDefaults"),
            required<&R::connection_method>("connectionMethod"),
            required<&R::billing_source>("billingSource"),
            required<&R::authorization_scopes>("authorizationScopes"),
            required<&R::capabilities>("capabilities"),
            required<&R::enabled>("enabled"),
            optional<&R::last_tested_at>("lastTestedAt"),
            optional<&R::last_error_category>("lastErrorCategory"),
            optional<&R::last_error_help>("lastErrorHelp"),
            required<&R::created_at>("createdAt"),
            required<&R::updated_at>("updatedAt"),
        });
    return spec;
}

}  // namespace tovik::records
