// The marketing profile, campaign choices, occurrence creatives and saved artifacts through
// the dispatcher: every refusal in its order, what a save keeps and what it replaces, and
// the arguments the commands read.

#include <gtest/gtest.h>

#include "marketing/campaigns/campaign_policies.h"
#include "marketing_content_fixture.h"

namespace tovik::testing {
namespace {

using MarketingProfileTest = MarketingContentFixture;

// update() replaces whole top-level keys and does not merge nested objects, so a case that passes
// brandContext supplies all of it. The leading space in the goal and the repeated format are
// deliberate: a later test checks that both survive the save.
nlohmann::json profile_input(nlohmann::json changes = nlohmann::json::object()) {
    nlohmann::json input = {{"workerId", "w1"}, {"goal", " Sell boots"}, {"audience", "Hikers"},
                            {"formats", {"x_post", "x_post"}}, {"cadence", {{"perWeek", 2}}}};
    input.update(changes);
    return {{"input", input}};
}

TEST_F(MarketingProfileTest, FormatsAreTheSixteenOfTheTableInOrder) {
    // The command takes no notice of an argument it does not know.
    nlohmann::json formats = ok("list_marketing_formats", {{"ignored", true}});
    // Stops the test before formats[15] is read from a shorter list.
    ASSERT_EQ(formats.size(), 16u);
    EXPECT_EQ(formats[0], nlohmann::json({{"id", "instagram_post"}, {"label", "Instagram caption"}, {"maxCharacters", 2200}}));
    EXPECT_EQ(formats[15]["id"], "campaign_ideas");
}

TEST_F(MarketingProfileTest, SavingRefusesBadInputBeforeWritingAnything) {
    // One byte over the limit of 120. The next test saves a name of exactly 120, so the two
    // together fix the boundary.
    std::string long_name(121, 'a');
    // Blank items are dropped when a list is saved, yet these thirty-one are refused, so the limit
    // applies to the list as sent and not to what would remain of it.
    nlohmann::json thirty_one = nlohmann::json::array();
    for (int i = 0; i < 31; ++i)
        thirty_one.push_back("");
    struct Case {
        const char* name;
        nlohmann::json changes;
        std::string refusal;
    } cases[] = {
        {"blank goal", {{"goal", "   "}}, "Add a marketing goal and intended audience"},
        {"unknown format", {{"formats", {"x_post", "fax"}}}, "One of the selected marketing formats is not supported"},
        {"unknown policy", {{"approvalPolicy", "never"}}, "Choose a supported campaign approval policy"},
        {"brand context not an object", {{"brandContext", "Boots"}},
         "Campaign brand details must be a structured object"},
        {"brand name one byte over", {{"brandContext", {{"brandName", long_name}}}},
         "Keep brandName under 120 characters"},
        {"private website", {{"brandContext", {{"website", "http://192.168.1.4/"}}}},
         "Local and private network sources are not supported by website ingestion"},
        {"thirty-one competitors, all empty", {{"brandContext", {{"competitors", thirty_one}}}},
         "Keep competitors to 30 items or fewer"},
        {"a long voice trait", {{"brandContext", {{"voiceTraits", {std::string(181, 'b')}}}}},
         "Keep each voiceTraits item under 180 characters"},
    };
    // Each case changes one key of an otherwise acceptable input, so the sentence returned belongs
    // to that key alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal("save_marketing_profile", profile_input(c.changes)), c.refusal);
    }
    // Checked once after the loop, so a row written by any of the eight refused saves would show
    // here.
    EXPECT_EQ(count("SELECT COUNT(*) FROM marketing_profiles"), 0);
}

TEST_F(MarketingProfileTest, ABrandContextIsRebuiltFromItsKnownKeysAndKeptWhenAbsent) {
    // Each key takes a different path. The website is trimmed and the empty description
    // disappears. In voiceTraits, " warm " is trimmed to match the later "warm" and kept once,
    // while the number 7 and the empty string are skipped. A competitors value that is not a list
    // becomes an empty list, and the unknown key is left out.
    nlohmann::json context = {{"brandName", std::string(120, 'n')},
                              {"website", " https://boots.example/ "},
                              {"description", ""},
                              {"voiceTraits", {" warm ", 7, "warm", "expert", ""}},
                              {"competitors", "not a list"},
                              {"secretSauce", "dropped"}};
    nlohmann::json profile = ok("save_marketing_profile",
                                profile_input({{"approvalPolicy", "ask_before_publishing"},
                                               {"brandContext", context}}))["profile"];
    // The goal is stored as typed, leading space included, even though a goal made only of spaces
    // is refused. Repeated formats stay too, unlike repeated voice traits.
    EXPECT_EQ(profile["goal"], " Sell boots");
    EXPECT_EQ(profile["formats"], nlohmann::json({"x_post", "x_post"}));
    // The list fields appear even when the input never named them, as differentiators does here,
    // while a missing text field such as description has no key at all.
    EXPECT_EQ(profile["brandContext"], nlohmann::json({{"brandName", std::string(120, 'n')},
                                                       {"website", "https://boots.example/"},
                                                       {"voiceTraits", {"warm", "expert"}},
                                                       {"competitors", nlohmann::json::array()},
                                                       {"differentiators", nlohmann::json::array()},
                                                       {"contentBoundaries", nlohmann::json::array()}}));
    // Without a policy or a brand context the stored ones stay; {} empties the context.
    profile = ok("save_marketing_profile", profile_input({{"goal", "Sell more"}}))["profile"];
    EXPECT_EQ(profile["approvalPolicy"], "ask_before_publishing");
    EXPECT_EQ(profile["brandContext"]["voiceTraits"], nlohmann::json({"warm", "expert"}));
    // An empty object is a brand context that was given, so it replaces the stored one. Leaving
    // the key out, as in the save before, keeps it.
    profile = ok("save_marketing_profile", profile_input({{"brandContext", nlohmann::json::object()}}))["profile"];
    EXPECT_FALSE(profile["brandContext"].contains("brandName"));
    EXPECT_EQ(profile["brandContext"]["voiceTraits"], nlohmann::json::array());
}

// These arguments sit at the top level, not under "input" as for the profile. There is no ctaMode
// by default, so a plain call leaves the campaign's call to action alone.
nlohmann::json policies(nlohmann::json changes = nlohmann::json::object()) {
    nlohmann::json args = {{"campaignId", "c1"}, {"copyMode", "prepare"}, {"visualMode", "none"},
                           {"allowOnImageText", false}};
    args.update(changes);
    return args;
}

// The campaign programs that follow a campaign's choices live after this area; a save calls
// what the program installed at start-up, here a stand-in that only answers success.
struct FollowingPrograms {
    // The installed function outlives any single call, so it is tied to this object's lifetime: it
    // is set here and removed when the object goes out of scope, also when an ASSERT ends the test
    // early.
    FollowingPrograms() {
        marketing::install_campaign_policies_saved([](store::Database&, std::string_view) -> Result<> { return {}; });
    }
    // Leaving the function installed would let the test that expects no campaign programs save its
    // choices instead of being refused.
    ~FollowingPrograms() { marketing::install_campaign_policies_saved(nullptr); }
};

TEST_F(MarketingProfileTest, CampaignChoicesAreCheckedInOrderAndTheCallToActionMovesAsOne) {
    // Must stay alive for the whole test, because a save made without it is refused.
    FollowingPrograms programs;
    run("INSERT INTO marketing_campaigns(id,worker_id,name,cta_mode,cta_text,created_at,updated_at) "
        "VALUES('c1','w1','Spring','shop_now','Buy',1,1)");
    // Values are compared exactly: "Prepare" fails on its capital and " custom" on its leading
    // space. The long texts are each one character over their limit, 4,001, 121 and 201.
    struct Case {
        const char* name;
        nlohmann::json args;
        std::string refusal;
    } cases[] = {
        {"copy mode", policies({{"copyMode", "Prepare"}}), "Choose how this campaign should handle written copy."},
        {"visual mode", policies({{"visualMode", "video"}}), "Choose how this campaign should handle visuals."},
        {"visual direction", policies({{"visualInstructions", std::string(4001, 'v')}}),
         "Keep the visual direction under 4,000 characters."},
        {"name", policies({{"campaignName", std::string(121, 'n')}}), "Keep the campaign name under 120 characters."},
        {"call to action", policies({{"ctaMode", " custom"}}), "Choose a supported call to action."},
        {"call to action text", policies({{"ctaMode", "custom"}, {"ctaText", std::string(201, 't')}}),
         "Keep the custom call to action under 200 characters."},
        {"missing campaign", policies({{"campaignId", "gone"}}), "That campaign is no longer available."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal("save_marketing_campaign_policies", c.args), c.refusal);
    }
    // Argument errors name the first argument that is wrong, and nothing is saved.
    nlohmann::json wrong_kind = policies({{"allowOnImageText", "yes"}});
    // Looks only for the argument's name in the message, so the rest of the wording may change.
    EXPECT_NE(refusal("save_marketing_campaign_policies", wrong_kind).find("allowOnImageText"), std::string::npos);
    // Two arguments are wrong here: campaignId is missing and copyMode is a number. The message
    // names campaignId, so that one is read first.
    EXPECT_NE(refusal("save_marketing_campaign_policies", {{"copyMode", 1}}).find("campaignId"), std::string::npos);

    auto campaign = [&](const nlohmann::json& args) {
        return ok("save_marketing_campaign_policies", args)["campaigns"][0];
    };
    // A ctaText sent without a ctaMode is ignored, so the stored pair shop_now and "Buy" stays
    // together. The direction has exactly 4,000 characters, the longest that is accepted.
    nlohmann::json saved = campaign(policies({{"visualInstructions", std::string(4000, 'v')}, {"ctaText", "Ignored"}}));
    EXPECT_EQ(saved["name"], "Spring");
    EXPECT_EQ(saved["ctaMode"], "shop_now");
    EXPECT_EQ(saved["ctaText"], "Buy");
    EXPECT_EQ(saved["visualPolicy"]["instructions"].get<std::string>().size(), 4000u);
    // The same policy is returned under two keys, and they must stay equal.
    EXPECT_EQ(saved["mediaPolicy"], saved["visualPolicy"]);
    // Once ctaMode is given, the text moves with it: a blank text becomes null and the old "Buy"
    // does not linger under the custom mode. The blank visual direction also clears the 4,000
    // characters saved before, and the name is trimmed.
    saved = campaign(policies({{"visualInstructions", "   "}, {"ctaMode", "custom"}, {"ctaText", "  "},
                               {"campaignName", " Summer "}}));
    EXPECT_EQ(saved["name"], "Summer");
    EXPECT_EQ(saved["ctaMode"], "custom");
    EXPECT_TRUE(saved["ctaText"].is_null());
    EXPECT_TRUE(saved["visualPolicy"]["instructions"].is_null());
}

// Choices saved where no campaign program follows them would leave the program doing what
// the user just turned off; they are refused before anything is written.
TEST_F(MarketingProfileTest, CampaignChoicesAreRefusedWhereNoProgramCanFollowThem) {
    run("INSERT INTO marketing_campaigns(id,worker_id,name,cta_mode,cta_text,created_at,updated_at) "
        "VALUES('c1','w1','Spring','shop_now','Buy',1,1)");
    // No FollowingPrograms object exists in this test, so the save finds nothing installed to
    // call. The arguments are valid in themselves, which leaves that as the only reason to refuse.
    EXPECT_EQ(refusal("save_marketing_campaign_policies", policies({{"copyMode", "none"}, {"campaignName", "Autumn"}})),
              "Campaign programs are not available in this build, so these choices cannot be saved.");
    // Checks the name and the timestamp together, so a write that only touched updated_at would be
    // noticed as well.
    EXPECT_EQ(count("SELECT COUNT(*) FROM marketing_campaigns WHERE name='Spring' AND updated_at=1"), 1);
}

TEST_F(MarketingProfileTest, AnOccurrenceHoldsOneApprovedCurrentCreativePerMediaType) {
    add_marketing_run("r1", "e1");
    add_creative("img", "image");
    add_creative("clip", "video");
    // An image that differs from img by its review status, used to show that an unapproved
    // creative cannot be attached.
    add_creative("pending", "image", "review_required");
    // Uses call() and not ok(), because its answer is text starting with "ok:" or "error:", which
    // lets one helper serve both the refusals and the successful saves.
    auto set = [&](const nlohmann::json& input) { return call("set_campaign_occurrence_creative", {{"input", input}}); };
    struct Case {
        const char* name;
        nlohmann::json input;
        std::string answer;
    } refusals[] = {
        {"media type", {{"occurrenceId", "occ-e1"}, {"mediaType", "audio"}, {"artifactId", "img"}},
         "error:Choose an image or video for this campaign item"},
        {"occurrence", {{"occurrenceId", "gone"}, {"mediaType", "image"}}, "error:Campaign item not found"},
        {"not approved", {{"occurrenceId", "occ-e1"}, {"mediaType", "image"}, {"artifactId", "pending"}},
         "error:Approve that creative before attaching it to this campaign item"},
        {"other media type", {{"occurrenceId", "occ-e1"}, {"mediaType", "video"}, {"artifactId", "img"}},
         "error:Approve that creative before attaching it to this campaign item"},
    };
    // The last two cases share a sentence: an approved image offered as a video is refused just
    // like a creative still in review.
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(set(c.input), c.answer);
    }
    // Attaching the same image twice must succeed both times. The single creative counted at the
    // end shows that the repeat added no second entry.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(set({{"occurrenceId", "occ-e1"}, {"mediaType", "image"}, {"artifactId", "img"}}).starts_with("ok:"));
    set({{"occurrenceId", "occ-e1"}, {"mediaType", "video"}, {"artifactId", "clip"}});
    // Leaving out artifactId clears the slot for that media type. The video attached just before
    // goes, and the image stays because each type is held separately.
    nlohmann::json workspace =
        ok("set_campaign_occurrence_creative", {{"input", {{"occurrenceId", "occ-e1"}, {"mediaType", "video"}}}});
    nlohmann::json creatives = workspace["campaigns"][0]["occurrences"][0]["creatives"];
    // Asserted before indexing, so a wrong count ends the test here and creatives[0] is not read
    // from an empty list.
    ASSERT_EQ(creatives.size(), 1u);
    EXPECT_EQ(creatives[0]["artifactId"], "img");
    EXPECT_EQ(creatives[0]["role"], "primary");
}

// As in profile_input, a change replaces the whole top-level key. The source reference is listed
// twice on purpose, since the save is expected to keep the list as it was sent.
nlohmann::json artifact(nlohmann::json changes = nlohmann::json::object()) {
    nlohmann::json input = {{"workerId", "w1"}, {"artifactType", "brand_brief"}, {"content", {{"positioning", "Boots"}}},
                            {"sourceRefs", {"s1", "s1"}}};
    input.update(changes);
    return {{"input", input}};
}

TEST_F(MarketingProfileTest, ArtifactsAreSavedAsVersionsThatGoBackToReview) {
    // Both the type and the empty source list are wrong here, and the type is the one reported, so
    // it is checked first. The type is matched exactly, without folding case or, as the next call
    // shows, trimming spaces.
    EXPECT_EQ(refusal("save_marketing_artifact", artifact({{"artifactType", "Brand_brief"}, {"sourceRefs", nlohmann::json::array()}})),
              "Unsupported marketing artifact type");
    EXPECT_EQ(refusal("save_marketing_artifact", artifact({{"artifactType", " brand_brief"}})),
              "Unsupported marketing artifact type");
    EXPECT_EQ(refusal("save_marketing_artifact", artifact({{"sourceRefs", nlohmann::json::array()}})),
              "A grounded marketing artifact needs at least one source reference");

    // Neither origin nor validation is sent, so the expected values below are the defaults:
    // ai_generated and an object asking for review.
    nlohmann::json first = ok("save_marketing_artifact", artifact({{"originRequestId", "req-1"}}))["artifacts"][0];
    EXPECT_EQ(first["version"], 1);
    EXPECT_EQ(first["origin"], "ai_generated");
    EXPECT_EQ(first["validation"], nlohmann::json({{"reviewRequired", true}}));
    EXPECT_EQ(first["sourceRefs"], nlohmann::json({"s1", "s1"}));
    // The same request id arrives again and succeeds without a new version, so repeating a save
    // after a lost answer does no harm.
    ok("save_marketing_artifact", artifact({{"originRequestId", "req-1"}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM marketing_artifact_versions"), 1);

    std::string id = first["id"];
    // Naming the artifact and sending no request id adds version 2. The empty validation array was
    // given, so it is stored as it is and not replaced by the default.
    ok("save_marketing_artifact", artifact({{"artifactId", id}, {"validation", nlohmann::json::array()}}));
    // Approval is set directly in the table so that the next save starts from an approved artifact
    // and has something to undo.
    run("UPDATE marketing_artifacts SET status='approved',approved_version_id=current_version_id,"
        "approval_validation_json='{}'");
    // An edit after approval becomes version 3, returns the artifact to review and clears the
    // approved version, so the earlier approval does not carry over to the new content.
    nlohmann::json third =
        ok("save_marketing_artifact", artifact({{"artifactId", id}, {"origin", "user_edit"}}))["artifacts"][0];
    EXPECT_EQ(third["version"], 3);
    EXPECT_EQ(third["status"], "review_required");
    EXPECT_TRUE(third["approvedVersionId"].is_null());
    // With three versions, index 1 is version 2 whether the list runs from the oldest or from the
    // newest.
    EXPECT_EQ(third["versions"][1]["validation"], nlohmann::json::array());
    // Blank request ids skip the repeat check, so the unique index refuses the second.
    ok("save_marketing_artifact", artifact({{"originRequestId", "  "}}));
    // A unique index treats NULLs as distinct, so this clash also shows that the blank id is
    // stored as text and not turned into NULL.
    EXPECT_NE(refusal("save_marketing_artifact", artifact({{"originRequestId", "  "}})).find("UNIQUE"),
              std::string::npos);
}

}  // namespace
}  // namespace tovik::testing
