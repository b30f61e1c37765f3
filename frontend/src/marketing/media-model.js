// What the media dialogs and the Images and video section work out without drawing: image
// costs by model, size and quality, the description an image starts from, a video's
// reservation and the page's own refusal before a video is requested, and the notice of a
// video job. Amounts are US dollars.

const qualityLabels = [
  ['low', 'Quick draft'],
  ['medium', 'Balanced'],
  ['high', 'Highest detail'],
];
export const imageSizes = [
  ['1536x1024', 'Landscape', '1536×1024'],
  ['1024x1024', 'Square', '1024×1024'],
  ['1024x1536', 'Portrait', '1024×1536'],
];

// The provider's documented output cost of one image, or null where the model offers no
// such quality.
export function imageOutputCost(modelId, size, quality) {
  const level = ['low', 'medium', 'high'].indexOf(quality);
  if (level < 0) return null;
  if (modelId === 'gpt-image-2') return (size === '1024x1024' ? [0.006, 0.053, 0.211] : [0.005, 0.041, 0.165])[level];
  if (modelId === 'gemini-3.1-flash-lite-image') return level < 2 ? 0.0336 : null;
  return [0.045, 0.067, 0.101][level];
}

// The quality choices of `modelId` at `size` with their cost hints (the output cost plus
// the input allowance, $0.020 with a reference image, else $0.005), and the quality kept:
// the chosen one while the model offers it, else "medium".
export function imageQualities(modelId, size, quality, referenced) {
  const allowance = referenced ? 0.02 : 0.005;
  const choices = qualityLabels
    .map(([value, label]) => ({ value, label, cost: imageOutputCost(modelId, size, value) }))
    .filter((choice) => choice.cost !== null)
    .map(({ value, label, cost }) => ({ value, label, hint: `up to about $${(cost + allowance).toFixed(3)}` }));
  return { choices, quality: choices.some((choice) => choice.value === quality) ? quality : 'medium' };
}

// The description the image dialog starts from.
export function imagePrompt({ referenced, instructions, allowText }) {
  const direction = instructions.filter(Boolean);
  const parts = referenced
    ? [
        'Use the supplied product image as the exact product reference. Preserve the product, packaging, logo, proportions, colours, labels and identifying details exactly. Generate only the setting, lighting, layout and supporting elements. Never add a caption, headline, call to action, offer, price, statistic or claim.',
      ]
    : [
        `Create an original marketing image from the approved brand direction. ${direction.length ? 'Follow the visual direction below.' : 'Create a clean, compelling composition appropriate for the brand.'} Do not add any caption, offer, price, statistic, claim or logo.`,
      ];
  if (direction.length) parts.push(`Visual direction: ${direction.join('. ')}`);
  if (!allowText) parts.push('Do not render any words or typography inside the image.');
  else if (referenced) parts.push('On-image text is allowed only when it is explicitly written in the visual direction.');
  else parts.push('On-image text is allowed only when it is explicitly written in the visual instructions.');
  return parts.join('\n\n');
}

// The reservation of a clip in US dollars, or null without pricing for its resolution.
export function videoReservation(model, resolution, seconds) {
  const rate = model?.outputMilliUsdPerSecond?.[resolution];
  if (typeof rate !== 'number' || typeof model?.inputReservationMilliUsd !== 'number') return null;
  return { total: (model.inputReservationMilliUsd + rate * seconds) / 1000, input: model.inputReservationMilliUsd / 1000 };
}

// The page's refusal of a video request before anything is saved or sent, or null. `limit`
// is the request limit ({ amount, none }); with "No limit" the command alone decides.
export function videoRefusal({ accounts, jobStatus, reviewed, reservation, limit }) {
  if (!accounts) {
    return 'Connect a Google Gemini API account in Settings before generating. Your task and video instructions are already safe to keep.';
  }
  if (jobStatus === 'submission_unknown' && !reviewed) return 'Review the previous request before starting another video.';
  if (!reservation) return 'Refresh this task to load video pricing.';
  if (!limit.none && reservation.total > Number(limit.amount)) {
    return `This clip requires a $${reservation.total.toFixed(2)} reservation. Choose a shorter clip, lower the resolution, or change the $${Number(limit.amount).toFixed(2)} request limit.`;
  }
  return null;
}

// The notice of the task's video job, by its state.
export function jobNotice(job, checkError) {
  if (!job) return null;
  if (checkError) return { title: 'Could not check progress', text: checkError, tone: 'error' };
  if (job.status === 'completed') {
    return {
      title: 'Video ready for review',
      text: job.selectionPreserved
        ? 'Find the finished video in Updates. This task kept your newer selection.'
        : 'Open the saved video in this task.',
    };
  }
  if (job.status === 'failed') return { title: 'Video request ended', text: job.error || 'Google returned no finished video.', tone: 'error' };
  if (job.status === 'submission_unknown') {
    return {
      title: 'Submission unconfirmed',
      text: 'Check this API account in Google AI Studio before starting another video. Google may have received the request. Tovik kept its budget reservation.',
      tone: 'error',
    };
  }
  return { title: 'Google is preparing your video', text: 'You can close Tovik. Reopen this task to check the same request.' };
}
