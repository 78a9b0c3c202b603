// What one step of the plan found: each failure names what was checked, what was expected and
// what came, so that a failing run says at once where the host and the plan disagree.
"use strict";

const MAX_ANSWER_BYTES = 65536;

class StepAbort extends Error {}

// JSON text with object keys sorted, so that values compare whatever order their keys came in.
function canonical(value) {
  if (Array.isArray(value)) return `[${value.map(canonical).join(",")}]`;
  if (value !== null && typeof value === "object") {
    const keys = Object.keys(value).sort();
    return `{${keys.map((key) => `${JSON.stringify(key)}:${canonical(value[key])}`).join(",")}}`;
  }
  return value === undefined ? "nothing" : JSON.stringify(value);
}

class StepRecord {
  constructor(step) {
    this.step = step;
    this.failures = [];
    this.facts = {};
    this.timings = {};
  }

  fail(what, expected, got) {
    this.failures.push({ what, expected, got });
  }

  equal(what, expected, got) {
    const wanted = canonical(expected);
    const seen = canonical(got);
    if (wanted !== seen) this.fail(what, wanted, seen);
  }

  holds(what, expected, condition, got) {
    if (!condition) this.fail(what, expected, canonical(got));
  }

  // Sends one request and checks the answer's envelope (and its code, for an ERROR); a request
  // that gets no answer ends the step, since everything after it would only repeat the failure.
  async ask(port, what, message, expected, timeoutMs) {
    let answer;
    try {
      answer = await port.request(message, timeoutMs);
    } catch (error) {
      this.fail(`${port.label} ${what}`, `a ${expected.type} answer`, error.message);
      throw new StepAbort();
    }
    this.checkAnswer(`${port.label} ${what}`, answer, message, expected);
    return answer;
  }

  checkAnswer(what, answer, message, expected) {
    const size = utf8Length(JSON.stringify(answer));
    this.holds(`${what}: answer size in bytes`, `at most ${MAX_ANSWER_BYTES}`,
               size <= MAX_ANSWER_BYTES, size);
    this.facts.largestAnswerBytes = Math.max(this.facts.largestAnswerBytes || 0, size);
    this.equal(`${what}: type`, expected.type, answer.type);
    if (expected.code !== undefined) this.equal(`${what}: code`, expected.code, answer.code);
    this.equal(`${what}: protocolVersion`, "1.1", answer.protocolVersion);
    this.equal(`${what}: requestId`, expected.requestId ?? message.requestId, answer.requestId);
    this.equal(`${what}: session`, expected.session ?? message.session, answer.session);
  }

  result() {
    return { step: this.step, failures: this.failures, facts: this.facts, timings: this.timings };
  }
}

async function runRecorded(step, body) {
  const record = new StepRecord(step);
  try {
    await body(record);
  } catch (error) {
    if (!(error instanceof StepAbort)) record.fail("the step itself", "no exception", error.stack);
  }
  return record.result();
}
