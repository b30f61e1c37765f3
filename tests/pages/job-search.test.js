// The job search of the task creator against the real dispatcher: the interview's job
// sources and their refusals, the review sentence, and the saved task with its search
// steps and the answers it may keep; the job assistant's choices, preparation steps,
// career profile facts and Lever boards as the page module computes them.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { clickNow, openWorkspace, pageFixture, picture, text } from './harness.js';
import { openCreator as openCreatorOf, savedId } from './creator-pages.js';

let fixture;
before(async () => {
  fixture = await pageFixture();
});
after(async () => fixture.close());

const openCreator = () => openCreatorOf(fixture);

async function waitForQuestion(page, expected) {
  await page.waitForFunction((t) => document.querySelector('#creator-question')?.textContent === t, {}, expected);
}

async function clickFor(page, selector, expected) {
  await page.click(selector);
  await waitForQuestion(page, expected);
}

async function addSource(page, entry) {
  await page.$eval('#creator-answer', (input) => {
    input.value = '';
  });
  await page.type('#creator-answer', entry);
  await page.keyboard.press('Enter');
}

async function errorLine(page) {
  await page.waitForFunction(() => document.querySelector('[data-creator-error]')?.textContent !== '');
  return text(page, '[data-creator-error]');
}

// Calls `name` of `/src/jobs/job-assistant.js` inside the page with each argument list.
function assistant(page, name, argumentLists) {
  return page.evaluate(
    async (functionName, lists) => {
      const module = await import(window.__tovikAssets['/src/jobs/job-assistant.js']);
      return lists.map((args) => {
        try {
          return module[functionName](...args);
        } catch (failure) {
          return { thrown: failure.message };
        }
      });
    },
    name,
    argumentLists,
  );
}

describe('job search interview', () => {
  // A long role (as long as what a task does may be) typed in two goes with "Review so far"
  // opened between them, as a person checks the sentence halfway: the summary follows the
  // typing, and the review, the saved task and its editor keep the whole role, with and
  // without a final stop.
  const nb = '\u00a0';
  const roles = [
    {
      name: 'stop',
      typed: ['Registered nurse or nurse practitioner for community health clinics and outreach programmes serving families in the inne', 'r city.'],
    },
    {
      name: 'long',
      typed: [
        `Senior customer support manager for enterprise software teams, with onboarding and escalation handling; Antidisestablishmentarianism-historian${nb}welcome, in${nb}the${nb}inne`,
        `r${nb}city`,
      ],
    },
  ];
  for (const role of roles) {
    test(`a long role (${role.name}) reads whole in the summary as it is typed, on the review and on the saved task`, async () => {
      const whole = role.typed.join('');
      const inSentence = whole.replace(/\.$/, '');
      const { page, problems } = await openCreator();
      await page.click('[data-creator-more]');
      await page.click('[data-creator-idea="jobs"]');
      await waitForQuestion(page, 'What kind of job are you looking for?');
      await page.type('#creator-answer', role.typed[0]);
      await page.click('[data-creator-review-so-far]');
      await page.waitForSelector('.creator-card [data-creator-summary]');
      await page.focus('#creator-answer');
      await page.keyboard.press('End');
      await page.type('#creator-answer', role.typed[1]);
      assert.equal(
        await text(page, '.creator-card [data-creator-summary]'),
        `Only when you start it, Tovik will check the places you choose for ${inSentence}, save only genuinely new matching roles, and keep the results in Updates.`,
      );
      await picture(page, `job-role-${role.name}-interview`);
      await page.keyboard.press('Enter');
      await waitForQuestion(page, 'Where should the job be located?');
      await clickFor(page, '[data-creator-choice="remote"]', 'What is the minimum pay?');
      await clickFor(page, '[data-creator-skip]', 'Where should I look?');
      await addSource(page, 'Indeed');
      await page.waitForFunction(() => document.querySelectorAll('.chip-list li').length === 1);
      await clickFor(page, '[data-creator-continue]', 'Are there skills or words that must appear?');
      await clickFor(page, '[data-creator-skip]', 'Anything I should exclude?');
      await clickFor(page, '[data-creator-skip]', 'What should happen after Tovik finds a job?');
      await clickFor(page, '[data-creator-choice="save"]', 'How often should I look?');
      await page.click('[data-creator-timing="weekdays"]');
      await page.waitForSelector('#creator-review-title');
      assert.equal(
        await text(page, '.creator-card [data-creator-summary]'),
        `Every weekday at 9:00 AM, Tovik will check Indeed for remote ${inSentence}, save only genuinely new matching roles, and keep the results in Updates.`,
      );
      assert.equal(await page.$eval('.commitment', (c) => c.children[1].textContent), whole);
      await picture(page, `job-role-${role.name}-review`);

      await page.click('[data-creator-finish="active"]');
      await page.waitForSelector('#page [data-view="worker"] .task-head');
      const id = await savedId(page);
      assert.equal((await fixture.host.invoke('get_worker', { id })).ok.worker.purpose, whole);
      assert.equal(await text(page, '#page .page-lede'), whole);
      // The editor opens with the whole purpose, and a save of another change keeps it whole.
      await page.click('.task-head [data-edit-worker]');
      await page.waitForSelector('#worker-editor[open]');
      assert.equal(await page.$eval('#worker-editor [name="purpose"]', (input) => input.value), whole);
      await page.$eval('#worker-editor [name="name"]', (input) => {
        input.value = 'Clinic roles';
      });
      await page.click('[data-editor-save]');
      await page.waitForFunction(() => !document.querySelector('#worker-editor[open]'));
      const saved = (await fixture.host.invoke('get_worker', { id })).ok.worker;
      assert.deepEqual([saved.name, saved.purpose], ['Clinic roles', whole]);
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test('job sources are checked as they are added, and the saved task searches them with public answers only', async () => {
    const { page, problems } = await openCreator();
    await page.click('[data-creator-more]');
    await page.click('[data-creator-idea="jobs"]');
    await waitForQuestion(page, 'What kind of job are you looking for?');
    await page.type('#creator-answer', 'Support lead');
    await page.keyboard.press('Enter');
    await waitForQuestion(page, 'Where should the job be located?');
    // A remote role skips the location question.
    await clickFor(page, '[data-creator-choice="remote"]', 'What is the minimum pay?');
    await page.type('#creator-answer', '$70,000 per year');
    await page.keyboard.press('Enter');
    await waitForQuestion(page, 'Where should I look?');

    const refusals = [
      { entry: 'example.com', expected: 'Choose an employer careers or jobs page, a Lever board, Indeed or LinkedIn Jobs.' },
      { entry: 'https://jobs.lever.co:8443/acme', expected: 'Enter the HTTPS address of the employer’s Lever job board, such as https://jobs.lever.co/example.' },
      { entry: 'https://www.indeed.com/cmp/acme', expected: 'Choose the main service or its listing search page.' },
    ];
    for (const refusal of refusals) {
      await addSource(page, refusal.entry);
      assert.equal(await errorLine(page), refusal.expected, refusal.entry);
      assert.equal(await page.$eval('#creator-answer', (input) => input.value), refusal.entry);
      assert.equal(await page.$$eval('.chip-list li', (all) => all.length), 0);
    }
    await addSource(page, 'Indeed');
    await page.waitForFunction(() => document.querySelectorAll('.chip-list li').length === 1);
    assert.equal(await text(page, '[data-creator-error]'), '');
    await addSource(page, 'https://jobs.lever.co/acme?team=Support#openings');
    await page.waitForFunction(() => document.querySelectorAll('.chip-list li').length === 2);
    await clickFor(page, '[data-creator-continue]', 'Are there skills or words that must appear?');
    await page.type('#creator-answer', 'Zendesk');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.chip-list li');
    await clickFor(page, '[data-creator-continue]', 'Anything I should exclude?');
    await clickFor(page, '[data-creator-skip]', 'What should happen after Tovik finds a job?');
    await clickFor(page, '[data-creator-choice="save"]', 'How often should I look?');
    // No chain of follow-ups for a job search: the timing ends in the review.
    await page.click('[data-creator-timing="weekdays"]');
    await page.waitForSelector('#creator-review-title');
    assert.equal(
      await text(page, '.creator-card [data-creator-summary]'),
      'Every weekday at 9:00 AM, Tovik will check Indeed and jobs.lever.co for remote Support lead with a pay target of $70,000 per year, save only genuinely new matching roles, and keep the results in Updates.',
    );

    await page.click('[data-creator-finish="active"]');
    await page.waitForSelector('#page [data-view="worker"] .task-head');
    const savedId = await page.evaluate(async () => (await import(window.__tovikAssets['/src/shell.js'])).state.routeOptions.id);
    const stored = (await fixture.host.invoke('get_worker', { id: savedId })).ok;
    assert.equal(stored.worker.status, 'active');
    assert.deepEqual(stored.steps.map((s) => s.label), [
      'Open Indeed',
      'Indeed: wait for the page',
      'Indeed: gather matching information',
      'Indeed: keep roles with every required term',
      'Indeed: check visible pay and location details',
      'Indeed: remove openings with a different work arrangement',
      'Indeed: remove roles clearly below your minimum pay',
      'Indeed: remove repeated links',
      'Indeed: keep up to 20 roles',
      'Indeed: save only genuinely new updates',
      'Open jobs.lever.co',
      'jobs.lever.co: wait for the page',
      'jobs.lever.co: read openings for “Support lead”',
      'jobs.lever.co: keep roles with every required term',
      'jobs.lever.co: check visible pay and location details',
      'jobs.lever.co: remove openings with a different work arrangement',
      'jobs.lever.co: remove roles clearly below your minimum pay',
      'jobs.lever.co: remove repeated links',
      'jobs.lever.co: keep up to 20 roles',
      'jobs.lever.co: save only genuinely new updates',
      'Save a visual record',
    ]);
    const settings = stored.steps.map((s) => JSON.parse(s.configJson));
    const indeed = new URL(settings[0].url);
    assert.equal(indeed.origin + indeed.pathname, 'https://www.indeed.com/jobs');
    assert.equal(indeed.searchParams.get('q'), 'Support lead Zendesk');
    assert.equal(indeed.searchParams.get('l'), 'remote');
    assert.equal(settings[2].sameOriginListings, true);
    assert.equal(settings[12].expectedPageUrl, 'https://jobs.lever.co/acme?team=Support');
    assert.equal(settings[12].leverJobRole, 'Support lead');
    assert.deepEqual(settings[4], { kind: 'job', location: '', minimumPay: '$70,000 per year', workMode: 'remote' });
    assert.equal(settings[9].resultKind, 'job_match');
    assert.equal(settings[9].criteria.applicationBoundary, 'review_required');
    const recipe = JSON.parse(stored.recipeJson);
    assert.deepEqual(Object.keys(recipe.inputs.answers).sort(), ['keywords', 'minimumPay', 'nextAction', 'role', 'workMode']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('preparing documents asks for a career profile and the interview goes on with a new library', async () => {
    const { page } = await openCreator();
    await page.click('[data-creator-more]');
    await page.click('[data-creator-idea="jobs"]');
    await waitForQuestion(page, 'What kind of job are you looking for?');
    await page.type('#creator-answer', 'Support lead');
    await page.keyboard.press('Enter');
    await clickFor(page, '[data-creator-choice="hybrid"]', 'Which location should I focus on?');
    await clickFor(page, '[data-creator-skip]', 'What is the minimum pay?');
    await clickFor(page, '[data-creator-skip]', 'Where should I look?');
    await addSource(page, 'LinkedIn');
    await page.waitForFunction(() => document.querySelectorAll('.chip-list li').length === 1);
    await clickFor(page, '[data-creator-continue]', 'Are there skills or words that must appear?');
    await clickFor(page, '[data-creator-skip]', 'Anything I should exclude?');
    await clickFor(page, '[data-creator-skip]', 'What should happen after Tovik finds a job?');
    await clickFor(page, '[data-creator-choice="prepare"]', 'Which documents should Tovik draft?');
    await clickFor(page, '[data-creator-choice="all"]', 'Would you like to use Guided Apply?');
    await clickFor(page, '[data-creator-choice="yes"]', 'Which career profile should Tovik use?');
    await page.waitForSelector('[data-creator-new-profile]');
    assert.equal(await page.$eval('[data-creator-continue]', (b) => b.disabled), true);
    // The library started here is the program's own manual profile, chosen at once. The
    // chooser is drawn again when the profile list arrives, so the button is found and
    // clicked in one step of the page.
    await clickNow(page, '[data-creator-new-profile]');
    await page.waitForSelector('[data-creator-profile][aria-checked="true"]');
    const [listed] = (await fixture.host.invoke('list_candidate_profiles', {})).ok;
    assert.equal(listed.originalFilename, 'Entered manually');
    assert.equal(await page.$eval('[data-creator-profile][aria-checked="true"]', (b) => b.dataset.creatorProfile), listed.id);
    await clickFor(page, '[data-creator-continue]', 'Which name should appear on your documents?');
    await page.close();
  });
});

describe('job assistant', () => {
  let page;
  before(async () => {
    ({ page } = await openWorkspace(fixture.browser, fixture.host));
  });
  after(async () => page.close());

  test('the choices follow the next action, the documents and Guided Apply', async () => {
    const rows = [
      { answers: { nextAction: 'save' }, expected: { profile: false, score: false, resume: false, letter: false, guided: false } },
      { answers: { nextAction: 'score' }, expected: { profile: true, score: true, resume: false, letter: false, guided: false } },
      { answers: { nextAction: 'prepare', materials: 'letter', forms: 'yes' }, expected: { profile: true, score: false, resume: false, letter: true, guided: false } },
      { answers: { nextAction: 'prepare', materials: 'all', forms: 'yes' }, expected: { profile: true, score: false, resume: true, letter: true, guided: true } },
    ];
    const answers = await assistant(page, 'jobChoices', rows.map((row) => [row.answers]));
    rows.forEach((row, index) => assert.deepEqual(answers[index], row.expected, JSON.stringify(row.answers)));
  });

  test('all documents with Guided Apply give five preparation steps; scoring gives none but profile facts', async () => {
    const [all, score] = await assistant(page, 'jobPreparationSteps', [
      [{ nextAction: 'prepare', materials: 'all', forms: 'yes' }],
      [{ nextAction: 'score' }],
    ]);
    assert.deepEqual(all.map((s) => [s.stepType, s.label]), [
      ['queue_job_matches', 'Queue matching jobs'],
      ['read_job_postings', 'Read the full postings'],
      ['prepare_tailored_resumes', 'Prepare résumés for review'],
      ['prepare_tailored_cover_letters', 'Prepare cover letters for review'],
      ['prepare_job_applications', 'Prepare reviewed jobs for Guided Apply'],
    ]);
    assert.deepEqual(JSON.parse(all[1].configJson), { maximumJobsPerRun: 20, minimumDescriptionLength: 120 });
    assert.deepEqual(JSON.parse(all[4].configJson), { submissionPolicy: 'ask_first', onMissingInformation: 'pause' });
    assert.deepEqual(score, []);

    const [setup, none] = await assistant(page, 'jobCandidateSetup', [
      [{ candidateProfileId: 'profile-1', answers: { nextAction: 'score', profileRoles: ['Support lead'], profileStrengths: ['Zendesk', ' '], profileCertifications: ['PMP'], candidateName: 'Kept out' } }],
      [{ candidateProfileId: 'profile-1', answers: { nextAction: 'save' } }],
    ]);
    assert.deepEqual(setup, {
      candidateProfileId: 'profile-1',
      facts: [
        { factType: 'role', value: 'Support lead' },
        { factType: 'skill', value: 'Zendesk' },
        { factType: 'certification', value: 'PMP' },
      ],
    });
    assert.equal(none, null);
  });

  test('the public answers leave out every personal answer', async () => {
    const [kept] = await assistant(page, 'publicJobAnswers', [
      [{ role: 'Support lead', nextAction: 'prepare', materials: 'resume', forms: 'yes', candidateName: 'A', candidateEmail: 'a@example.org', candidatePhone: '1', candidateProfile: 'p', profileRoles: ['x'] }],
    ]);
    assert.deepEqual(kept, { role: 'Support lead', nextAction: 'prepare', materials: 'resume', forms: 'yes' });
  });

  test('a job source is an Indeed or LinkedIn search, a Lever board or an employer careers page', async () => {
    const sourceError = 'Choose an employer careers or jobs page, a Lever board, Indeed or LinkedIn Jobs.';
    const searchError = 'Choose the main service or its listing search page.';
    const rows = [
      { source: { serviceId: 'linkedin', url: 'https://www.linkedin.com/jobs/search/?f_TPR=r86400' }, url: 'https://www.linkedin.com/jobs/search/?f_TPR=r86400&keywords=Support+lead&location=Portland&sortBy=DD' },
      { source: { serviceId: 'linkedin', url: 'https://www.linkedin.com:8443/jobs/search/' }, thrown: searchError },
      { source: { serviceId: 'indeed', url: 'http://www.indeed.com/' }, thrown: searchError },
      { source: { serviceId: null, url: 'https://careers.acme.example/open-roles' }, url: 'https://careers.acme.example/open-roles' },
      { source: { serviceId: null, url: 'https://acme.example/about/careers/' }, url: 'https://acme.example/about/careers/' },
      // A careers page at a plain http address is refused for that reason, named.
      { source: { serviceId: null, url: 'http://acme.example/careers' }, thrown: 'This careers page uses plain http: Tovik searches employer pages only at secure https:// addresses.' },
      {
        source: { serviceId: null, url: 'http://127.0.0.1:8080/jobs' },
        thrown: 'This careers page uses plain http on a local address: Tovik searches employer pages only at secure https:// addresses.',
      },
      { source: { serviceId: null, url: 'http://acme.example/about' }, thrown: sourceError },
      { source: { serviceId: null, url: 'https://acme.example/about' }, thrown: sourceError },
      { source: { serviceId: null, url: null, label: 'Acme' }, thrown: sourceError },
    ];
    const answers = await page.evaluate(async (sources) => {
      const { jobSearchTarget } = await import(window.__tovikAssets['/src/jobs/job-search.js']);
      return sources.map((source) => {
        try {
          return { url: jobSearchTarget(source, { role: 'Support lead', workMode: 'hybrid', location: 'Portland' }).url };
        } catch (failure) {
          return { thrown: failure.message };
        }
      });
    }, rows.map((row) => row.source));
    rows.forEach((row, index) => assert.deepEqual(answers[index], row.thrown ? { thrown: row.thrown } : { url: row.url }, row.source.url));
  });

  test('a Lever board keeps its filters and drops its fragment; other shapes are refused or not Lever', async () => {
    const board = 'Enter the HTTPS address of the employer’s Lever job board, such as https://jobs.lever.co/example.';
    const rows = [
      { args: ['https://jobs.lever.co/acme/?team=Support#top', ' Support lead '], url: 'https://jobs.lever.co/acme/?team=Support' },
      { args: ['https://jobs.eu.lever.co/acme-eu', 'Engineer'], url: 'https://jobs.eu.lever.co/acme-eu' },
      { args: ['http://jobs.lever.co/acme', 'x'], thrown: board },
      { args: ['https://jobs.lever.co:8443/acme', 'x'], thrown: board },
      { args: ['https://user@jobs.lever.co/acme', 'x'], thrown: board },
      { args: ['https://jobs.lever.co/acme/1234', 'x'], thrown: board },
      { args: ['https://example.com/acme', 'x'], none: true },
      { args: ['not an address', 'x'], none: true },
    ];
    const answers = await assistant(page, 'leverJobTarget', rows.map((row) => row.args));
    rows.forEach((row, index) => {
      const answer = answers[index];
      if (row.thrown) assert.deepEqual(answer, { thrown: row.thrown }, row.args[0]);
      else if (row.none) assert.equal(answer, null, row.args[0]);
      else {
        assert.equal(answer.url, row.url);
        assert.equal(answer.selector, '.postings-wrapper .posting');
        assert.equal(answer.collection.expectedPageUrl, row.url);
        assert.equal(answer.collection.leverJobRole, row.args[1].trim());
        assert.equal(answer.collection.maxItems, 200);
      }
    });
  });
});
