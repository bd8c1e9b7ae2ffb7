// An empty header of the fixture.
