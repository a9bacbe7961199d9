"""The users' places in the organisation, as the directory views read them: a user's department,
duty and department group travel in the user's public record (friend sync) and in every stranger
record (searches, public and department pages).

A test sets them with the control action "places":

    {"action": "places", "places": {"u1002": {"departmentId": 2, "duty": "Engineer", "group": "B"}}}

Each call replaces all places; an empty map restores the default (nobody has a place).
"""


class Directory:
    FIELDS = ('departmentId', 'duty', 'group')

    def __init__(self):
        self.places = {}

    def control(self, command):
        if command.get('action') != 'places':
            return None
        self.places = {user: dict(place) for user, place in (command.get('places') or {}).items()}
        return {}

    def reset(self):
        self.places = {}

    def place(self, user, message):
        """Writes the user's place into a public or stranger record."""
        for field, value in self.places.get(user, {}).items():
            if field in self.FIELDS and value is not None:
                setattr(message, field, value)
        return message
