// The inspector's live test requests: the missing-information detector on a fixed buyer
// fixture, and the reasoning route on OpenAI's advanced model. Each leaves an inspectable
// record behind and sends or publishes nothing.

import { errorText } from '../bridge.js';
import { showNotice } from '../notice.js';
import { navigate, onControl } from '../shell.js';

// A buyer about to ask a seller about a listing, missing two facts the inquiry needs, so
// that a model chooses the one question to ask.
export const missingInformationFixture = {
  skillId: 'missing-information-detector',
  input: {
    responsibility_type: 'marketplace_buyer',
    responsibility_id: 'developer-inspector-buyer',
    run_id: null,
    current_phase: 'contact_seller',
    current_action: 'prepare_seller_inquiry',
    action_contract_id: null,
    intended_outcome: 'Ask the seller whether the road bike is still available and when it can be picked up.',
    available_facts: [{ factId: 'listing_title', label: 'Listing', value: 'Road bike, 54 cm frame' }],
    required_facts: [
      { factId: 'pickup_window', label: 'Pick-up window', expectedAnswerType: 'short_text' },
      { factId: 'maximum_price', label: 'Maximum price', expectedAnswerType: 'price' },
    ],
    optional_facts: [],
    previous_questions: [],
    previous_answers: [],
    policy_restrictions: [],
    allowed_answer_scopes: ['use_this_time', 'remember_for_future_tasks'],
    source_references: ['listing_title'],
    blocked_reason: 'The inquiry needs the buyer’s pick-up window and price limit.',
    deterministic_requirement: null,
    safe_alternatives: [
      { id: 'save_listing_only', label: 'Save the listing only', description: 'Keep the listing for review without contacting the seller.' },
    ],
  },
  context: [],
  modelSelection: {},
  policy: {},
  stageId: 'developer-inspector',
};

// One classification on GPT-5.6 Terra, spent within its own acceptance session.
export const reasoningRouteFixture = {
  skillId: 'classification',
  input: {
    item: { title: 'Road bike, 54 cm frame', price: 320, condition: 'Used, new tyres' },
    allowed_labels: ['worth_contacting', 'not_a_match'],
  },
  context: [
    {
      id: 'developer-inspector-listing',
      category: 'current_stage_inputs',
      value: { title: 'Road bike, 54 cm frame', price: 320, condition: 'Used, new tyres', buyerBudget: 400 },
      provenance: {
        sourceType: 'developer_fixture',
        sourceId: 'developer-inspector-listing',
        enteredByUser: false,
        imported: false,
        aiGenerated: false,
        userConfirmed: true,
        approvedForAutomaticReuse: false,
        timestamp: 0,
        version: '1',
      },
    },
  ],
  modelSelection: { stageOverride: 'gpt-5.6-terra' },
  policy: {},
  providerKind: 'openai',
  stageId: 'developer-inspector',
  acceptanceSessionId: 'developer-inspector-acceptance',
};

export function liveTestButtons() {
  return `<button type="button" class="btn btn-secondary" data-inspector-missing-information>Missing information</button>
    <button type="button" class="btn btn-secondary" data-inspector-reasoning-route>Reasoning route</button>`;
}

// Registers the buttons of the live test requests. `call` (command, args) answers the
// command's value or rejects with its error.
export function registerInspectorTests(call) {
  // Runs one test request and reloads the list, where its record now heads the requests.
  async function runTest(control, command, input, notice) {
    control.disabled = true;
    try {
      await call(command, { input });
      showNotice(notice);
      navigate('ai-inspector');
    } catch (failure) {
      control.disabled = false;
      showNotice(errorText(failure), 'error');
    }
  }

  onControl('data-inspector-missing-information', (control) =>
    runTest(control, 'detect_missing_information', missingInformationFixture,
      'Live missing-information request captured in the Inspector.'));

  onControl('data-inspector-reasoning-route', (control) =>
    runTest(control, 'run_ai_test_harness', reasoningRouteFixture, 'GPT-5.6 Terra acceptance request captured.'));
}
