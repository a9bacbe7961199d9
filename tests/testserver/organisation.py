"""The organisation's public users as the address book reads them: department by department, page
by page (the public-user query of a department, index and length). By default every department page
carries every account, as the directory boxes' tests expect; a test lays the members out with the
control action "organisation":

    {"action": "organisation", "members": {"0": ["u1002"], "2": 300, "3": ["u1003", "u1004"]}}

A count makes that many generated users "o<department>_<n>" (nickname "Member <department>-<n>");
a list names accounts or made-up users. Department "0" holds the users without a department. Each
call replaces the layout; a command without "members" restores the default. While a layout is set,
the public-user query (paged, filtered by a part of the nickname or the whole id) lists its users
too, department by department. "total" (any number) is then answered as the query's total count
instead of the users' number.
"""


class Organisation:
    def __init__(self):
        self.members = None
        self.total = None

    def control(self, command):
        if command.get('action') != 'organisation':
            return None
        members = command.get('members')
        self.members = None if members is None else {int(k): v for k, v in members.items()}
        self.total = command.get('total')
        return {}

    def reset(self):
        self.members = None
        self.total = None

    def active(self):
        return self.members is not None

    def users(self, department):
        """(user, nickname) of a department's members, in page order."""
        entry = self.members.get(department, [])
        if isinstance(entry, int):
            return [('o%d_%d' % (department, n), 'Member %d-%d' % (department, n)) for n in range(entry)]
        return [(name, None) for name in entry]

    def page(self, reply, request, stranger):
        """Fills the users of one department page; stranger(info, user) writes an account's record."""
        users = self.users(request.departmentId)
        reply.totalCount = len(users)
        for name, nickname in users[request.index:request.index + request.len]:
            info = reply.publicUserList.add()
            stranger(info, name)
            if nickname is not None:
                info.nickname = nickname
            info.departmentId = request.departmentId

    def public_page(self, reply, request, stranger, nickname_of):
        """Fills a page of the public-user query from the layout's users; nickname_of(user) names
        the accounts the layout lists by name."""
        users = []
        for department in sorted(self.members):
            for name, nickname in self.users(department):
                shown = nickname if nickname is not None else nickname_of(name)
                if not request.filter or request.filter == name or request.filter in shown:
                    users.append((name, nickname, department))
        reply.totalCount = len(users) if self.total is None else int(self.total)
        for name, nickname, department in users[request.index:request.index + request.len]:
            info = reply.publicUserList.add()
            stranger(info, name)
            if nickname is not None:
                info.nickname = nickname
            if department:
                info.departmentId = department
