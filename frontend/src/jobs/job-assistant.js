// The job-search interview's answers as the job assistant reads them: the choices they
// make (career profile, scoring, résumés, cover letters, Guided Apply), the preparation
// steps a new task gets, the answers kept with the task, the facts handed to the private
// career profile, and an employer's public Lever board as a collection target.

import { stepSettings } from '../step-forms.js';

const leverHosts = new Set(['jobs.lever.co', 'jobs.eu.lever.co']);
const exampleLeverBoard = 'https://jobs.lever.co/example';

function list(values) {
  return Array.isArray(values) ? values.map((value) => String(value).trim()).filter(Boolean) : [];
}

function text(value) {
  return String(value ?? '').trim();
}

// What the answers ask of the assistant.
export function jobChoices(answers = {}) {
  const prepare = answers.nextAction === 'prepare';
  const score = answers.nextAction === 'score';
  const resume = prepare && (answers.materials === 'resume' || answers.materials === 'all');
  const letter = prepare && (answers.materials === 'letter' || answers.materials === 'all');
  return { profile: prepare || score, score, resume, letter, guided: resume && answers.forms === 'yes' };
}

function preparationStep(stepType, label, settings) {
  return { id: null, stepType, label, configJson: JSON.stringify(settings), isEnabled: true };
}

// The steps that prepare applications, after the search steps; none unless a résumé or
// a cover letter is prepared.
export function jobPreparationSteps(answers = {}) {
  const choices = jobChoices(answers);
  if (!choices.resume && !choices.letter) return [];
  const review = { [stepSettings.job_approval_policy.key]: 'ask_first', [stepSettings.on_failure.key]: 'pause' };
  const steps = [
    preparationStep('queue_job_matches', 'Queue matching jobs', { [stepSettings.job_maximum_jobs_per_run.key]: 20 }),
    preparationStep('read_job_postings', 'Read the full postings', { [stepSettings.job_maximum_jobs_per_run.key]: 20, [stepSettings.job_minimum_description_length.key]: 120 }),
  ];
  if (choices.resume) steps.push(preparationStep('prepare_tailored_resumes', 'Prepare résumés for review', review));
  if (choices.letter) steps.push(preparationStep('prepare_tailored_cover_letters', 'Prepare cover letters for review', review));
  if (choices.guided) {
    steps.push(
      preparationStep('prepare_job_applications', 'Prepare reviewed jobs for Guided Apply', {
        [stepSettings.submit_form_submission_policy.key]: 'ask_first',
        [stepSettings.job_on_missing_information.key]: 'pause',
      }),
    );
  }
  return steps;
}

// The answers that may be kept with the task: nothing personal (name, e-mail, phone and
// the career profile's facts stay in the private profile).
export function publicJobAnswers(answers = {}) {
  const choices = jobChoices(answers);
  const keys = ['role', 'workMode', 'location', 'minimumPay', 'keywords', 'excluded', 'nextAction', 'timing'];
  if (choices.resume || choices.letter) keys.push('materials');
  if (choices.resume) keys.push('forms');
  const kept = {};
  for (const key of keys) if (Object.hasOwn(answers, key)) kept[key] = answers[key];
  return kept;
}

// What is handed to the private career profile when the task is saved, or null when the
// answers need no profile.
export function jobCandidateSetup(creator) {
  const answers = creator.answers ?? {};
  const choices = jobChoices(answers);
  if (!choices.profile) return null;
  const facts = [];
  const add = (factType, value) => {
    const fact = text(value);
    if (fact) facts.push({ factType, value: fact });
  };
  if (choices.score) {
    for (const role of list(answers.profileRoles)) add('role', role);
    for (const skill of list(answers.profileStrengths)) add('skill', skill);
    for (const certification of list(answers.profileCertifications)) add('certification', certification);
  }
  if (choices.resume || choices.letter) add('full_name', answers.candidateName);
  if (choices.guided) {
    add('email', answers.candidateEmail);
    add('phone', answers.candidatePhone);
  }
  return { candidateProfileId: creator.candidateProfileId ?? null, facts };
}

// An employer's public Lever board as a collection target: null for an address that does
// not read or is not on a Lever board host; throws the board sentence for a Lever address
// of another shape.
export function leverJobTarget(address, role) {
  let url;
  try {
    url = new URL(String(address ?? '').trim());
  } catch {
    return null;
  }
  if (!leverHosts.has(url.hostname)) return null;
  if (url.protocol !== 'https:' || url.username || url.password || url.port !== '' || !/^\/[\w-]+\/?$/.test(url.pathname)) {
    throw new Error(`Enter the HTTPS address of the employer’s Lever job board, such as ${exampleLeverBoard}.`);
  }
  url.hash = '';
  const board = url.href;
  return {
    url: board,
    selector: '.postings-wrapper .posting',
    collection: {
      [stepSettings.expected_page_url.key]: board,
      [stepSettings.lever_job_role.key]: text(role),
      [stepSettings.extract_max_items.key]: 200,
      [stepSettings.ready_selector.key]: '.postings-wrapper',
      [stepSettings.empty_state_selector.key]: '.postings-wrapper .no-postings-message',
      [stepSettings.collection_timeout_ms.key]: 8000,
    },
  };
}
