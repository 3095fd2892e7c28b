// Defines the client object of the workbench page, `quindovb`, whose
// methods run client operations synchronously. Injected at document
// creation, before any script of the page, into pages of the service only.
//
// A call goes out through the page's own prompt(), captured here before the
// page could replace it, with a private marker; the client answers with the
// operation's value and the effects on the page (element values to set,
// statements to run), which are applied before the call returns. So when
// quindovb.VBMache(...) returns, VbData already holds the answer and the
// callback has run.
(function () {
    'use strict';
    var config = /*@CONFIG@*/null;
    if (!config || window.__quindoClient)
        return;

    function allowedHost(location) {
        if (location.protocol !== 'http:' && location.protocol !== 'https:')
            return false;
        if (config.origins.indexOf(location.origin) >= 0)
            return true;
        var host = location.hostname.toLowerCase();
        for (var i = 0; i < config.domains.length; ++i) {
            var domain = config.domains[i];
            if (host === domain || host.endsWith('.' + domain))
                return true;
        }
        return false;
    }
    if (!allowedHost(window.location))
        return;

    // Bound now, before any script of the page runs: a page that later
    // replaces prompt, JSON or Function.prototype.call sees none of it.
    var callOf = Function.prototype.call;
    var bindOf = Function.prototype.bind;
    var askPage = callOf.call(bindOf, window.prompt, window);
    var stringify = callOf.call(bindOf, JSON.stringify, JSON);
    var parse = callOf.call(bindOf, JSON.parse, JSON);
    var toArray = callOf.call(bindOf, callOf, Array.prototype.slice);
    var hasOwn = callOf.call(bindOf, callOf, Object.prototype.hasOwnProperty);

    // Answers and callbacks belong to the workbench document, also when a
    // frame of it makes the call.
    function pageWindow() {
        try {
            if (window.top.document)
                return window.top;
        } catch (e) {
        }
        return window;
    }

    function element(doc, nameOrId) {
        return doc.getElementsByName(nameOrId)[0] || doc.getElementById(nameOrId);
    }

    function ask(name, message) {
        var answer = askPage(config.marker, stringify(message));
        if (answer === null || answer === undefined)
            throw new Error('quindovb.' + name + ': the client did not answer');
        return parse(answer);
    }

    function call(name, args) {
        var target = pageWindow();
        var reply = ask(name, {op: name, args: args});
        if (reply.need) {
            // The call reads page elements: send their values and ask again.
            var inputs = {};
            for (var i = 0; i < reply.need.length; ++i) {
                var el = element(target.document, reply.need[i]);
                if (el && el.value !== undefined)
                    inputs[reply.need[i]] = String(el.value);
            }
            reply = ask(name, {op: name, args: args, inputs: inputs});
        }
        if (reply.error)
            throw new Error('quindovb.' + name + ': ' + reply.error);
        var effects = reply.effects || [];
        for (var k = 0; k < effects.length; ++k) {
            var effect = effects[k];
            if (effect.set !== undefined) {
                var box = element(target.document, effect.set);
                if (box)
                    box.value = effect.value;
            } else if (effect.run !== undefined) {
                try {
                    (0, target.eval)(effect.run);
                } catch (e) {
                    // The client ignores failures of the page's own functions.
                }
            }
        }
        return reply.value === null ? undefined : reply.value;
    }

    var client = {};
    var byLowerName = {};
    config.operations.forEach(function (name) {
        client[name] = function () {
            return call(name, toArray(arguments));
        };
        byLowerName[name.toLowerCase()] = client[name];
    });
    // The page has always called these names without regard to case.
    var proxy = new Proxy(client, {
        get: function (object, key) {
            if (typeof key !== 'string')
                return object[key];
            return hasOwn(object, key) ? object[key] : byLowerName[key.toLowerCase()];
        }
    });
    Object.defineProperty(window, '__quindoClient', {value: proxy});
    window.quindovb = proxy;
})();
