// A stand-in AI provider on the loopback interface, for page tests whose task runs a step
// that asks an AI provider: it lists models (what a connection test reads, in OpenAI's
// shape and in Google's), answers every Responses request with the text `answer(body)`
// gives for the request's parsed body and, given `image` (a PNG's bytes), answers Google's
// image interactions with that picture.

import http from 'node:http';

export async function startProviderStandIn(answer, { image = null } = {}) {
  const requests = [];
  const server = http.createServer((request, response) => {
    let text = '';
    request.on('data', (chunk) => {
      text += chunk;
    });
    request.on('end', () => {
      const body = text ? JSON.parse(text) : null;
      requests.push({ method: request.method, url: request.url, body });
      response.writeHead(200, { 'content-type': 'application/json' });
      if (/\/models(\?|$)/.test(request.url)) {
        const ids = ['gpt-5.6-luna', 'gpt-5.6-terra', 'gpt-5.6-sol', 'gpt-4.1-mini'];
        response.end(JSON.stringify({ data: ids.map((id) => ({ id })), models: [{ name: 'models/gemini-3.1-flash-image' }] }));
        return;
      }
      if (image && request.url.endsWith('/interactions')) {
        response.end(JSON.stringify({
          steps: [{ type: 'model_output', content: [{ type: 'image', mime_type: 'image/png', data: image.toString('base64') }] }],
        }));
        return;
      }
      response.end(JSON.stringify({
        id: `resp_${requests.length}`,
        output: [{ type: 'message', content: [{ type: 'output_text', text: answer(body) }] }],
        usage: { input_tokens: 200, output_tokens: 30, cost_usd: 0.0001 },
      }));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// The grounded composer's reply to request `body`: an availability question about the
// listing titled `title`, citing the listing's title as the request names it.
export function availabilityQuestionReply(body, title) {
  const titleSource = JSON.stringify(body).match(/result:[A-Za-z0-9_-]+:title/)?.[0];
  return JSON.stringify({
    message_body: `Hi, is the ${title} still available?`,
    subject: title,
    intent: 'initial_inquiry',
    used_source_ids: titleSource ? [titleSource] : [],
    claim_annotations: titleSource ? [{ claim: title, source_ids: [titleSource], claim_type: 'listing_reference' }] : [],
    missing_information: [],
    requires_review: true,
    validation_notes: [],
    suggested_questions: [],
    generation_summary: 'A short availability question.',
  });
}
