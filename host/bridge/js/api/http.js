// HTTP namespace: requests made by the host, outside the page's own network rules.

var ResponseType = numericEnum({ JSON: 1, Text: 2, Binary: 3 });

function formPart(value) {
  if (typeof value === 'string') return value;
  if (ArrayBuffer.isView(value) || Array.isArray(value)) return Array.from(value);
  if (typeof File !== 'undefined' && value instanceof File) {
    return { file: value.name, mime: value.type, fileName: value.name };
  }
  if (typeof value.file === 'string') {
    return { file: value.file, mime: value.mime, fileName: value.fileName };
  }
  return { file: Array.from(value.file), mime: value.mime, fileName: value.fileName };
}

class Body {
  constructor(type, payload) {
    this.type = type;
    this.payload = payload;
  }

  static form(data) {
    var form = {};
    var entries = typeof FormData !== 'undefined' && data instanceof FormData
      ? Array.from(data.entries())
      : Object.entries(data);
    entries.forEach(function (entry) {
      if (entry[1] !== null && entry[1] !== undefined) {
        form[String(entry[0])] = formPart(entry[1]);
      }
    });
    return new Body('Form', form);
  }

  static json(data) {
    return new Body('Json', data);
  }

  static text(value) {
    return new Body('Text', value);
  }

  static bytes(bytes) {
    return new Body('Bytes', Array.from(bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes));
  }
}

class Response {
  constructor(response) {
    this.url = response.url;
    this.status = response.status;
    this.ok = this.status >= 200 && this.status < 300;
    this.headers = response.headers;
    this.rawHeaders = response.rawHeaders;
    this.data = response.data;
  }
}

class Client {
  constructor(id) {
    this.id = id;
  }

  async drop() {
    return invokeModule('Http', { cmd: 'dropClient', client: this.id });
  }

  // JSON answers are fetched as text and parsed here, so that an empty or broken body
  // can be reported with its text.
  async request(options) {
    var jsonResponse = !options.responseType || options.responseType === ResponseType.JSON;
    var sent = jsonResponse ? Object.assign({}, options, { responseType: ResponseType.Text }) : options;
    var response = new Response(
      await invokeModule('Http', { cmd: 'httpRequest', client: this.id, options: sent })
    );
    if (jsonResponse) {
      try {
        response.data = JSON.parse(response.data);
      } catch (e) {
        if (response.ok && response.data === '') {
          response.data = {};
        } else if (response.ok) {
          throw Error(
            'Failed to parse response `' + response.data + '` as JSON: ' + e +
            '; try setting the `responseType` option to `ResponseType.Text` or ' +
            '`ResponseType.Binary` if the API does not return a JSON response.'
          );
        }
      }
    }
    return response;
  }

  async get(url, options) {
    return this.request(Object.assign({ method: 'GET', url: url }, options));
  }
  async post(url, body, options) {
    return this.request(Object.assign({ method: 'POST', url: url, body: body }, options));
  }
  async put(url, body, options) {
    return this.request(Object.assign({ method: 'PUT', url: url, body: body }, options));
  }
  async patch(url, options) {
    return this.request(Object.assign({ method: 'PATCH', url: url }, options));
  }
  async delete(url, options) {
    return this.request(Object.assign({ method: 'DELETE', url: url }, options));
  }
}

async function getClient(options) {
  var id = await invokeModule('Http', { cmd: 'createClient', options: options });
  return new Client(id);
}

var defaultClient = null;

async function httpFetch(url, options) {
  if (defaultClient === null) {
    // Shared by concurrent first calls; a failed creation is retried next time.
    defaultClient = getClient();
    defaultClient.catch(function () {
      defaultClient = null;
    });
  }
  var client = await defaultClient;
  // The url argument and a method (GET when none is given) win over the options' own members.
  return client.request(Object.assign({}, options, { url: url, method: (options && options.method) || 'GET' }));
}

var httpApi = {
  ResponseType: ResponseType,
  Body: Body,
  Response: Response,
  Client: Client,
  getClient: getClient,
  fetch: httpFetch
};
