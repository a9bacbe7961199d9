-- Server side of the service's two SASL mechanisms, for the tests.
--
-- "NOLT-DESKTOP": the account comes from a login session id; the secret is the session's code.
--   response = hex(MD5(nonce ":" code ":" cnonce))
-- "NOLT-DESKTOP-SIGNATURE-PWD": user name and password, an RFC 2831 digest (qop auth, no
--   authorization identity) plus a hash of the shared signature key.
--
-- A wrong answer is refused the way the service does it: with a second challenge whose text
-- names the reason. The access token the client chose is appended to a file.

local sasl = require "util.sasl";
local hashes = require "util.hashes";
local random = require "util.random";
local hex = require "util.hex";

local md5, equals = hashes.md5, hashes.equals;

local signature_key = module:get_option_string("nolt_signature_key", "");
local sessions = module:get_option("nolt_sessions", {});
local token_log = module:get_option_string("nolt_token_log");
local refusal_text = module:get_option_string("nolt_refusal_text", "failed-notauth");
local failure_users = module:get_option_set("nolt_failure_users", {});

-- The same reading rules as the client's challenge parser.
local function parse(text)
	local result = {};
	local pos = 1;
	while true do
		local eq = text:find("=", pos, true);
		if not eq then break; end
		local key = text:sub(pos, eq - 1):match("^%s*(.-)%s*$");
		if eq == #text then
			result[key] = "";
			break;
		end
		if text:sub(eq + 1, eq + 1) == '"' then
			local close = eq + 2;
			while close <= #text and not (text:sub(close, close) == '"' and text:sub(close - 1, close - 1) ~= "\\") do
				close = close + 1;
			end
			if close > #text then break; end
			result[key] = text:sub(eq + 2, close - 1):gsub('\\"', '"'):gsub("\\\\", "\\");
			pos = close + 2;
		else
			local comma = text:find(",", eq + 1, true) or (#text + 1);
			result[key] = text:sub(eq + 1, comma - 1);
			pos = comma + 1;
		end
		if pos > #text then break; end
	end
	return result;
end

local function record(mechanism, username, token)
	if not token_log then return; end
	local f = io.open(token_log, "a");
	if f then
		f:write(mechanism, " ", username, " ", token or "", "\n");
		f:close();
	end
end

local function challenge(self)
	self.nonce = hex.to(random.bytes(16));
	self.state = "challenged";
	return "challenge", ('realm="%s",nonce="%s",qop="auth",charset=utf-8,algorithm=md5-sess'):format(self.realm, self.nonce);
end

local function refuse(self, username)
	self.state = "refused";
	if username and failure_users:contains(username) then
		return "failure", "not-authorized", "Wrong credentials";
	end
	return "challenge", refusal_text;
end

local function nolt_desktop(self, message)
	if not self.state then
		return challenge(self);
	elseif self.state ~= "challenged" then
		return "failure", "malformed-request";
	end
	local r = parse(message or "");
	local session = sessions[r.sessionId or ""];
	if not session or r.nonce ~= self.nonce or r.qop ~= "auth" or not r.cnonce then
		return refuse(self, session and session.user);
	end
	local expected = md5(self.nonce .. ":" .. session.code .. ":" .. r.cnonce, true);
	if not equals(expected, r.response or "") then
		return refuse(self, session.user);
	end
	self.username = session.user;
	record("NOLT-DESKTOP", session.user, r.access_token);
	return "success";
end

local function nolt_signature_pwd(self, message)
	if not self.state then
		return challenge(self);
	elseif self.state ~= "challenged" then
		return "failure", "malformed-request";
	end
	local r = parse(message or "");
	local username = r.username;
	if not username or r.nonce ~= self.nonce or r.qop ~= "auth" or r.nc ~= "00000001" or not r.cnonce
		or r["digest-uri"] ~= "xmpp/" .. self.realm then
		return refuse(self, username);
	end
	local password, state = self.profile.plain(self, username, self.realm);
	if state ~= true then
		return refuse(self, username);
	end
	local secret = md5(username .. ":" .. (r.realm or "") .. ":" .. password);
	local ha1 = md5(secret .. ":" .. r.nonce .. ":" .. r.cnonce, true);
	local ha2 = md5("AUTHENTICATE:" .. r["digest-uri"], true);
	local expected = md5(ha1 .. ":" .. r.nonce .. ":" .. r.nc .. ":" .. r.cnonce .. ":auth:" .. ha2, true);
	local signature = md5(r.nonce .. ":" .. signature_key .. ":" .. r.cnonce, true);
	if not equals(expected, r.response or "") or not equals(signature, r["nolt-response"] or "") then
		return refuse(self, username);
	end
	self.username = username;
	record("NOLT-DESKTOP-SIGNATURE-PWD", username, r.access_token);
	return "success";
end

sasl.registerMechanism("NOLT-DESKTOP", { "plain" }, nolt_desktop);
sasl.registerMechanism("NOLT-DESKTOP-SIGNATURE-PWD", { "plain" }, nolt_signature_pwd);
