// The inspector's "Grounded message" test: one live acceptance request of the seller
// message composer on GPT-5.6 Luna, over a fixed developer listing. It is recorded and
// inspectable like any request; nothing is sent to a seller.

import { errorText } from '../bridge.js';
import { showNotice } from '../notice.js';
import { navigate, onControl } from '../shell.js';

const listingFacts = [
  { sourceId: 'developer-listing:title', factType: 'listing_title', value: 'Cargo bike with child seat', userApproved: true },
  { sourceId: 'developer-listing:price', factType: 'listing_price', value: '$450', userApproved: true },
];

// What the message may say: the composer's approved input for the developer listing.
export function groundedMessageInput() {
  return {
    action_policy_metadata: { generationOnly: true, humanReviewRequired: true, sendingAllowed: false },
    approved_user_facts: [],
    channel: 'Marketplace',
    intent: 'initial_inquiry',
    length_preference: 'brief',
    maximum_output_length: 600,
    optional_inclusions: [],
    previous_message_context: null,
    prohibited_claims: ['I promise to purchase', 'I promise to pay', 'I already inspected it', 'binding offer'],
    prohibited_topics: [],
    recipient_display_name: null,
    relevant_facts: listingFacts,
    required_inclusions: [],
    revision_instruction: null,
    source_references: listingFacts.map((fact) => fact.sourceId),
    subject: 'Cargo bike with child seat',
    tone_preference: 'polite, concise, natural, direct, not overly enthusiastic, not robotic',
    user_approved_questions: ['Is this still available?'],
  };
}

// The harness request: the approved input as the composer's one context item, a live
// OpenAI call on the Luna model, in an acceptance session of its own.
export function groundedMessageRequest(now = Date.now()) {
  const input = groundedMessageInput();
  return {
    skillId: 'grounded-message-composer',
    input,
    context: [{
      id: 'message-approved-input',
      category: 'current_stage_inputs',
      value: input,
      provenance: {
        sourceType: 'action_contract',
        sourceId: 'grounded-message-composer',
        enteredByUser: false,
        imported: false,
        aiGenerated: false,
        userConfirmed: true,
        approvedForAutomaticReuse: false,
        timestamp: now,
        version: '1',
      },
    }],
    modelSelection: { stageOverride: 'gpt-5.6-luna' },
    policy: {},
    providerKind: 'openai',
    responsibilityId: 'marketplace-buyer',
    stageId: 'prepare-seller-message',
    operationId: `developer_acceptance_${now}`,
    acceptanceSessionId: `developer-acceptance-${now}`,
  };
}

// Registers the "Grounded message" button. `call` (command, args) answers the command's
// value or rejects with its error.
export function registerGroundedMessageTest(call) {
  onControl('data-inspector-grounded', async (control) => {
    control.disabled = true;
    try {
      await call('run_ai_test_harness', { input: groundedMessageRequest() });
      showNotice('GPT-5.6 Luna acceptance request captured.');
      navigate('ai-inspector');
    } catch (failure) {
      control.disabled = false;
      showNotice(errorText(failure), 'error');
    }
  });
}
